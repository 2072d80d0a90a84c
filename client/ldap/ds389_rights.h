// The rights of the bound identity on 389 Directory Server's subschema entry,
// asked without changing anything: a search of the entry with the Get
// Effective Rights control for the bound identity itself. The server answers
// with the entry's attributeLevelRights, one "attribute:letters" item per
// attribute asked ("attributeTypes:rscwo": read, search, compare, write,
// obliterate; "none" for no right). A schema change adds values of
// attributeTypes and objectClasses, so it needs the write right (w) on both.
#pragma once

#include <string>
#include <vector>

#include "client/ldap/connection.h"

namespace nds::ldap {

inline constexpr char kGetEffectiveRightsOid[] = "1.3.6.1.4.1.42.2.27.9.5.2";

struct Ds389SchemaRights {
  enum class Answer {
    kMayWrite,   // the write right on both attributes
    kLacks,      // told, without the write right on one or both: line names which
    kMayNotAsk,  // the server tells no anonymous identity its rights: line says so
    kUnasked,    // no answer (the control refused, a failed search, no rights in it): line says why
  };
  Answer answer = Answer::kUnasked;
  std::string line;  // empty for kMayWrite
};

// The control's value asking for the rights of identity (a DN; "" for
// anonymous): the authzId "dn:" and the DN, a BER octet string.
std::string GetEffectiveRightsValue(const std::string& identity);

// What the attributeLevelRights values of the subschema entry say of
// identity's rights there; url names the server in the lines.
Ds389SchemaRights SchemaRightsFrom(const std::vector<std::string>& levelRights,
                                   const std::string& url, const std::string& subschemaDn,
                                   const std::string& identity);

// Asks the server of connection for identity's rights on subschemaDn; identity
// is the DN the connection is bound as ("" for anonymous, who is not asked).
Ds389SchemaRights ReadDs389SchemaRights(Connection& connection, const std::string& subschemaDn,
                                        const std::string& identity);

}  // namespace nds::ldap
