// LDIF that adds attribute types of no use to a schema entry of a private
// slapd, so that a test can bring the entry near or to the client's cap on
// the values of one entry.
#pragma once

#include <string>

namespace e2e {

// The most values the client puts into one schema entry.
inline constexpr int kEntryCap = 300;

// A modify of entry (a DN under cn=schema,cn=config) adding count attribute
// types named filler0, filler1 ...
inline std::string FillerAttributeTypes(const std::string& entry, int count) {
  std::string ldif = "dn: " + entry + "\nchangetype: modify\nadd: olcAttributeTypes\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    ldif += "olcAttributeTypes: ( 1.3.6.1.4.1.99999.8." + n + " NAME 'filler" + n +
            "' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n";
  }
  return ldif;
}

}  // namespace e2e
