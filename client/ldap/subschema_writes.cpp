// How a server that takes schema changes as a modify of its subschema entry
// (389 Directory Server) is changed: each new definition by a plain add of
// its value, an optional attribute of a class by an add of the class's value
// with it (the server takes a value of an OID it has as that definition
// anew), never a delete. The checks first, from what the server publishes;
// then the write, batched by the dry run's plan (subschema_plan.h); then the
// model.
#include <ldap.h>

#include <unordered_map>

#include "client/ldap/definitions.h"
#include "client/ldap/ds389_rights.h"
#include "client/ldap/ds389_schema.h"
#include "client/ldap/ldap_directory.h"
#include "client/notices.h"

namespace nds::ldap {
namespace {

constexpr char kTypeValues[] = "attributeTypes";
constexpr char kObjectClassValues[] = "objectClasses";
constexpr std::size_t kNamesShown = 10;

// Names as a line lists them: "a, b, c", the first kNamesShown and how many more.
std::string NameList(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    out += (i == 0 ? "<" : ", <") + names[i] + ">";
  }
  if (names.size() > kNamesShown) {
    out += " and " + std::to_string(names.size() - kNamesShown) + " more";
  }
  return out;
}

// Whether the server serves value as written: its OID, and the optional
// attribute it adds among the class's.
bool Served(const SubschemaValue& value,
            const std::unordered_map<std::string, SchemaDescription>& served) {
  const auto found = served.find(AsciiLower(std::string(DescriptionOid(value.text))));
  if (found == served.end()) return false;
  if (value.mayAdded.empty()) return true;
  for (const char* list : {"MAY", "MUST"}) {
    for (const std::string& name : found->second.Values(list)) {
      if (AsciiLower(name) == AsciiLower(value.mayAdded)) return true;
    }
  }
  return false;
}

}  // namespace

// Asked by the Get Effective Rights control; without the right, the line
// that names what the identity lacks follows the rights lines.
NdsStatus LdapDirectory::SubschemaRootRights(std::uint32_t* rights) {
  const Ds389SchemaRights asked =
      ReadDs389SchemaRights(*connection_, subschemaDn_, settings_.login);
  if (asked.answer == Ds389SchemaRights::Answer::kUnasked) {
    return Failure(kStoreUnreadable, asked.line);
  }
  if (asked.answer != Ds389SchemaRights::Answer::kMayWrite) {
    *rights = 0;
    AddNotice(asked.line);
    return kNdsOk;
  }
  *rights = 0xFFFFFFFFu;
  return kNdsOk;
}

// The checks made (SubschemaAttrRefusals), the value added.
NdsStatus LdapDirectory::SubschemaDefineAttr(Held held, const std::string& what) {
  const NdsStatus status = SubschemaWrite({kTypeValues, held.configText, held.ours, {}, what});
  if (status != kNdsOk) return status;
  held.served = Ds389MarkedUserDefined(std::move(held.served));
  return Append(DefinitionKind::kAttribute, std::move(held));
}

NdsStatus LdapDirectory::SubschemaDefineClass(Held held, const std::string& what) {
  const NdsStatus status =
      SubschemaWrite({kObjectClassValues, held.configText, held.ours, {}, what});
  if (status != kNdsOk) return status;
  held.served = Ds389MarkedUserDefined(std::move(held.served));
  return Append(DefinitionKind::kClass, std::move(held));
}

// The class's value as served, with the attribute at the end of its MAY.
// The server then marks it user defined like any value it takes over LDAP;
// a class it ships carries its flags in our words, so that every reader
// still takes it for base.
NdsStatus LdapDirectory::SubschemaAddOptional(Held& cls, const Held& attr,
                                              const std::string& what) {
  SchemaDescription d = WithOptional(cls.served, attr.ldapName);
  if (!IsOurs(d) && !Ds389UserDefined(d)) {
    std::string why;
    const auto ourName = [this](const std::string& name, bool classes) {
      return OurNameOf(name, classes ? DefinitionKind::kClass : DefinitionKind::kAttribute);
    };
    const std::optional<ClassDef> def = ClassFromDescription(cls.served, true, ourName, &why);
    if (!def) return Failure(kStoreUnreadable, what + ": " + why);
    d.fields.push_back({"X-NDS-FLAGS", SchemaField::Form::kQuoted, {std::to_string(def->flags)}});
  }
  const NdsStatus status =
      SubschemaWrite({kObjectClassValues, WriteDescription(d), cls.ours, attr.ldapName, what});
  if (status != kNdsOk) return status;
  cls.served = Ds389MarkedUserDefined(std::move(d));
  cls.servedText.clear();  // what it serves now is the model's
  return kNdsOk;
}

// One value written alone, or as a step of the plan, whose batch is written
// at its first step.
NdsStatus LdapDirectory::SubschemaWrite(const SubschemaValue& value) {
  std::size_t step = 0;
  if (!plan_->Follow(value, &step)) {
    const int rc =
        connection_->Modify(subschemaDn_, {{LdapChange::Op::kAdd, value.attr, {value.text}}});
    return rc == LDAP_SUCCESS ? kNdsOk : WriteFailure(rc, value.what);
  }
  if (plan_->state(step) == SubschemaPlan::State::kPlanned) WriteBatch(step);
  switch (plan_->state(step)) {
    case SubschemaPlan::State::kMade:
      return kNdsOk;
    case SubschemaPlan::State::kRefused:
      return Failure(plan_->refusal(step), plan_->refusalLine(step));
    case SubschemaPlan::State::kPlanned:
      break;
  }
  return Failure(kStoreUnreadable, value.what + ": the server's schema was changed meanwhile");
}

// The batch from step in one modify. A refused one is read again: each value
// the server serves now was made, and the first it does not serve is
// refused with the line that says which were made.
void LdapDirectory::WriteBatch(std::size_t step) {
  const std::size_t end = plan_->BatchEnd(step);
  const std::string& attr = plan_->value(step).attr;
  std::vector<std::string> values;
  for (std::size_t i = step; i < end; ++i) values.push_back(plan_->value(i).text);
  const int rc = connection_->Modify(subschemaDn_, {{LdapChange::Op::kAdd, attr, values}});
  if (rc == LDAP_SUCCESS) {
    for (std::size_t i = step; i < end; ++i) plan_->Made(i);
    return;
  }
  const std::string refused = connection_->Describe(rc);
  const NdsStatus status = RefusalStatus(rc, refused);
  std::vector<LdapEntry> now;
  const int read = connection_->Search(subschemaDn_, Connection::Scope::kBase, {attr}, &now);
  if (read != LDAP_SUCCESS || now.size() != 1) {
    plan_->Refused(step, status,
                   plan_->value(step).what + ": " + refused + "; that change added " +
                       std::to_string(end - step) + " " + attr +
                       " values at once, and the server's schema could not be read again to "
                       "tell which of them it took: run again, or schdiff, to see");
    return;
  }
  std::unordered_map<std::string, SchemaDescription> served;
  const SchemaKind kind =
      attr == kTypeValues ? SchemaKind::kAttributeType : SchemaKind::kObjectClass;
  for (const std::string& text : now[0].Values(attr)) {
    std::string why;
    if (std::optional<SchemaDescription> d = ParseDescription(text, kind, &why)) {
      served.emplace(AsciiLower(d->oid), std::move(*d));
    }
  }
  std::vector<std::string> made, notMade, madeValues;
  std::optional<std::size_t> first;
  for (std::size_t i = step; i < end; ++i) {
    if (Served(plan_->value(i), served)) {
      plan_->Made(i);
      made.push_back(plan_->value(i).name);
      madeValues.push_back(plan_->value(i).text);
    } else {
      if (!first) first = i;
      notMade.push_back(plan_->value(i).name);
    }
  }
  // The server writes its schema file only for a modify it takes whole:
  // what it took of a refused one lives in its memory alone until the same
  // values, added again, make it write them.
  std::string kept;
  if (!madeValues.empty()) {
    const int again = connection_->Modify(subschemaDn_, {{LdapChange::Op::kAdd, attr, madeValues}});
    if (again != LDAP_SUCCESS) {
      kept =
          "; the server holds those in its memory alone, and adding them again so that it "
          "writes them to its schema file failed (" +
          connection_->Describe(again) + "): they are gone at its next start";
    }
  }
  if (!first) {  // refused, and made all the same
    if (!kept.empty())
      plan_->Refused(step, status, plan_->value(step).what + ": " + refused + kept);
    return;
  }
  std::string line = plan_->value(*first).what + ": " + refused + "; that change added " +
                     std::to_string(end - step) + " " + attr +
                     " values at once, and the server's schema, read again, holds ";
  line += made.empty() ? std::string("none of them") : NameList(made);
  line += " and not " + NameList(notMade) + kept;
  plan_->Refused(*first, status, std::move(line));
}

// The load check of a subschema entry's server: no chain of types added
// over LDAP.
NdsStatus LdapDirectory::SubschemaLoadCheck(const std::vector<SchemaDescription>& types) {
  const std::vector<Ds389Chain> chains = Ds389Chains(types);
  if (chains.empty()) return kNdsOk;
  const auto line = [this](const Ds389Chain& chain) {
    return connection_->url() + ": the attribute type " + chain.type + " has the super type " +
           chain.super +
           ", and both were added to the server, which keeps such types in an order of its "
           "own: at its next start it could read " +
           chain.type + " first and not start (Cannot find parent attribute type)";
  };
  for (std::size_t i = 0; i + 1 < chains.size(); ++i) AddNotice(line(chains[i]));
  return Failure(kWouldNotLoad, line(chains.back()));
}

// After real changes, the attribute types as the server serves them now.
NdsStatus LdapDirectory::SubschemaCheckLoadOrder() {
  std::vector<LdapEntry> now;
  const int rc = connection_->Search(subschemaDn_, Connection::Scope::kBase, {kTypeValues}, &now);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, "cannot check the schema's load order");
  std::vector<SchemaDescription> types;
  for (const std::string& text :
       now.empty() ? std::vector<std::string>() : now[0].Values(kTypeValues)) {
    std::string why;
    if (std::optional<SchemaDescription> d =
            ParseDescription(text, SchemaKind::kAttributeType, &why)) {
      types.push_back(std::move(*d));
    }
  }
  return SubschemaLoadCheck(types);
}

}  // namespace nds::ldap
