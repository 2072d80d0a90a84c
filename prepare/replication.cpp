/*
 * Reads from a configuration's records whether cn=config is replicated, looking only at its
 * database entry and the overlays directly below it. DNs are compared in the form ComparableDn
 * gives, so the constants and patterns here are written in lower case.
 */
#include "prepare/replication.h"

#include <regex>
#include <string>

#include "client/ldap/config_view.h"

namespace nds::prepare {
namespace {

constexpr char kConfigDatabase[] = "olcdatabase={0}config,cn=config";

bool IsTrue(const std::string& value) {
  static const std::regex yes(R"(^\s*true\s*$)", std::regex::icase);
  return std::regex_match(value, yes);
}

// An overlay entry of the cn=config database that is syncprov.
bool IsSyncprov(const ldap::LdifRecord& record, const std::string& dn) {
  // Matched against the comparable DN, hence no icase, unlike the overlay value below. The closing
  // comma keeps a longer overlay name that merely starts with syncprov from matching.
  static const std::regex byName(R"(^olcoverlay=(\{[0-9]+\})?syncprov,)");
  static const std::regex value(R"(^(\{[0-9]+\})?syncprov\s*$)", std::regex::icase);
  if (std::regex_search(dn, byName)) return true;
  for (const std::string& overlay : record.Values("olcOverlay")) {
    if (std::regex_match(overlay, value)) return true;
  }
  for (const std::string& type : record.Values("objectClass")) {
    if (ldap::AsciiLower(type) == "olcsyncprovconfig") return true;
  }
  return false;
}

}  // namespace

bool ReplicatesConfig(const std::vector<ldap::LdifRecord>& records) {
  static const std::regex overlay(R"(^olcoverlay=[^,]*,olcdatabase=\{0\}config,cn=config$)");
  for (const ldap::LdifRecord& record : records) {
    const std::string dn = ldap::ComparableDn(record.dn);
    if (dn == kConfigDatabase) {
      // Its presence is enough, whatever the value says; the two settings below count only when
      // TRUE.
      if (record.Has("olcSyncrepl")) return true;
      for (const char* name : {"olcMultiProvider", "olcMirrorMode"}) {
        for (const std::string& value : record.Values(name)) {
          if (IsTrue(value)) return true;
        }
      }
    } else if (std::regex_match(dn, overlay) && IsSyncprov(record, dn)) {
      return true;
    }
  }
  return false;
}

// Narrower than ReplicatesConfig: a provider with just a syncprov overlay gives false. prepare-all
// demands true of every folder after the first.
bool ConsumesConfig(const std::vector<ldap::LdifRecord>& records) {
  for (const ldap::LdifRecord& record : records) {
    if (ldap::ComparableDn(record.dn) == kConfigDatabase && record.Has("olcSyncrepl")) return true;
  }
  return false;
}

}  // namespace nds::prepare
