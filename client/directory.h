// The directory seam: everything the client asks of the tree it is attached
// to. The session, the calls and the fault plan know only this interface;
// TreeStore (client/store.h) is the embedded implementation, and
// client/ldap/ speaks to a real LDAP directory server; each depends on this
// header alone, and OpenDirectory (client/open_directory.h) picks one for
// what NDS_TREE names.
//
// Every method returns a status of common/nwclient.h: 0 on success. A change
// either happens whole or not at all; on failure error() says why, in one
// line fit for standard error, and the tree is as it was.
//
// A reason reaches the operator once. Each method that fails queues its
// reason, the line error() then gives, with AddReason (client/notices.h),
// which the programs print after their own failure line; the caller never
// prints that error() again (ndstree, which takes no notices, prints
// error()). A method that succeeds leaves no reason of its own queued: the
// client call that made it withdraws any.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/item_lists.h"
#include "common/nwclient.h"

namespace nds {

// Names are UTF-8 throughout the seam.
struct AttrDef {
  std::string name;
  std::uint32_t flags = 0;
  std::uint32_t syntax = 0;
  std::uint32_t lower = 0;
  std::uint32_t upper = 0;
  std::vector<std::uint8_t> asn1;  // schema identifier, 0 to 32 bytes
  bool operator==(const AttrDef&) const = default;
};

struct ClassDef {
  std::string name;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> asn1;
  std::array<std::vector<std::string>, kItemListCount> items;  // in ItemList order
  bool operator==(const ClassDef&) const = default;
};

// The identity of a workstation that is not logged in, as rights name it.
inline constexpr char kPublicIdentity[] = "[Public]";

struct TreeSettings {
  std::string server = "KESTROVA-FS1";
  std::string tree = "KESTROVA_TREE";
  bool directoryServer = true;
  std::uint16_t countryId = 1;
  std::uint16_t codePage = 437;
  std::string login = "CN=Admin.O=Kestrova";  // empty: not logged in ("[Public]")
  bool operator==(const TreeSettings&) const = default;
};

// Takes a schema a definition at a time, so that a reader that keeps it in a
// form of its own never holds it whole twice.
class SchemaSink {
 public:
  virtual ~SchemaSink() = default;
  // Once, before the first definition: how many of each the tree holds.
  virtual void Counts(std::size_t attrs, std::size_t classes) = 0;
  // Each definition in the tree's order, attributes first; valid during the call only.
  virtual void Attr(const AttrDef& def) = 0;
  virtual void Class(const ClassDef& def) = 0;
};

class Directory {
 public:
  virtual ~Directory() = default;

  // Returns 0 and fills *settings (server, tree, directory server or not,
  // country and code page, the logged-in identity: empty for [Public]); on
  // failure leaves *settings as it was.
  // Store: kStoreUnreadable. LDAP: none (read when it was opened).
  virtual NdsStatus ReadSettings(TreeSettings* settings) = 0;

  // Returns 0 and sets *rights to the effective rights on [Root], for all
  // attributes, of the identity the directory is attached as: the login its
  // settings name (kPublicIdentity when none), 0 without a grant. On failure
  // leaves *rights as it was.
  // Store: kStoreUnreadable. LDAP (the bound identity, asked of the server):
  // kReadOnlyReplica, kStoreUnreadable.
  virtual NdsStatus ReadRootRights(std::uint32_t* rights) = 0;

  // As ReadRootRights, for the identity named (UTF-8), which matches a
  // directory's names without regard to letter case.
  // Store: its grant of that identity, 0 without one; kStoreUnreadable.
  // LDAP, which can ask only for the bound identity: as ReadRootRights for
  // that identity, kNoSuchObject for any other.
  virtual NdsStatus ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) = 0;

  // Hands the schema to sink in the tree's order. From then on a change
  // fails with kStoreUnreadable, writing nothing, when another program has
  // changed the schema since: the caller's copy would be stale. On failure
  // sink may have had some definitions.
  // Store: kStoreUnreadable. LDAP: kStoreUnreadable, or the server's
  // refusals of its reads (kNoAccess).
  virtual NdsStatus LoadSchema(SchemaSink* sink) = 0;

  // After LoadSchema: returns 0 when every definition it handed out was
  // told base or extension by where the tree keeps it; a status of its own,
  // with error() saying which access is lacking, when some count as base
  // only because the identity cannot see where they are kept. Changes nothing.
  // Store: 0 always. LDAP: kPartialView.
  virtual NdsStatus CheckWholeSchema() { return kNdsOk; }

  // Returns 0 when the tree, as it is now (after a dry run's changes, as they
  // would leave it), loads as a whole when its server starts; otherwise the
  // status of its refusal, a notice for each value that names what loads
  // after it. Changes nothing.
  // Store: 0 always. LDAP: kWouldNotLoad, or the server's refusal of its read.
  virtual NdsStatus CheckLoadOrder() { return kNdsOk; }

  // Each defines one new definition at the end of the tree's order. The
  // caller has checked the definition against its copy of the schema. On
  // failure the tree holds nothing of it.
  // Store: kStoreUnreadable (also for a schema changed since LoadSchema).
  // LDAP: kDuplicateDefinition (the server has one of that LDAP name or
  // OID), kMissingClass or kMissingAttribute (DefineClass: a name it lacks),
  // kNoAccess (a partial view of the schema), kNotPlaceable (no entry where
  // the server would load it), kStoreUnreadable (the schema changed by
  // another program, the server gone), or the server's refusals.
  virtual NdsStatus DefineAttr(const AttrDef& def) = 0;
  virtual NdsStatus DefineClass(const ClassDef& def) = 0;

  // Appends attrName at the end of the optional list of the class named
  // className, byte for byte (the spelling the caller's copy holds: a class
  // of another spelling is not the one the caller checked); the class keeps
  // its place. On failure the class is as it was.
  // Store: kStoreUnreadable (also for no class of that name).
  // LDAP: kNoSuchClass (no class of that name), kMissingAttribute,
  // kNoAccess, kNotPlaceable (the attribute would load after the class, or
  // the class is built in), kStoreUnreadable (the class or its entry
  // changed by another program, the server gone), or the server's refusals.
  virtual NdsStatus AddOptional(const std::string& className, const std::string& attrName) = 0;

  // The checks DefineAttr, DefineClass and AddOptional make before they
  // write (what the caller's copy of the schema cannot tell), made on the
  // tree as it stands now: appends to *refusals each refusal, its status and
  // reason (UTF-8, the name empty) those the change would fail with, in the
  // order the change meets them; the change stops at the first. What only a
  // write can find is not judged. Changes nothing, sends no request and
  // queues no reason.
  // Store: none (its refusals before a write are the caller's checks).
  // LDAP: as the change's statuses above, and kWouldNotLoad (what the value
  // names would not load before it), kStoreUnreadable (a matching rule or
  // syntax the server lacks).
  virtual void CheckDefineAttr(const AttrDef& /*def*/,
                               std::vector<NdsCulprit>* /*refusals*/) const {}
  virtual void CheckDefineClass(const ClassDef& /*def*/,
                                std::vector<NdsCulprit>* /*refusals*/) const {}
  virtual void CheckAddOptional(const std::string& /*className*/, const std::string& /*attrName*/,
                                std::vector<NdsCulprit>* /*refusals*/) const {}

  // Returns 0 when attrName (defined now, or by this run later) could be
  // appended to the optional list of className where the tree keeps them;
  // a status of the tree's own refusal, with error() saying why, when it
  // could not (an LDAP server not prepared for it). A class or attribute the
  // tree lacks, or a class that has the attribute already, gives 0. Changes
  // nothing.
  // Store: 0 always. LDAP: kNoAccess (a partial view), kNotPlaceable.
  virtual NdsStatus CheckOptional(const std::string& /*className*/,
                                  const std::string& /*attrName*/) {
    return kNdsOk;
  }

  // Whether attrName, an optional attribute of the archive's base class
  // className, is the base schema's of an archive's directory of another
  // kind than this tree (NdsOtherKindsBase).
  // Store: false always. LDAP: by the served texts offered.
  virtual bool OtherKindsBase(const std::string& /*className*/,
                              const std::string& /*attrName*/) const {
    return false;
  }

  // Appends to *texts every definition as the tree itself serves it (its
  // kind, our name in UTF-8, the text, its schema entry), and what schema
  // entries hold beside them, in the order of NdsReadServedTexts; a tree that
  // keeps no such text appends none.
  // Store and LDAP: 0 always.
  virtual NdsStatus ServedTexts(std::vector<NdsServedText>* /*texts*/) { return kNdsOk; }

  // Takes the text a directory served for a definition of an archive (attr
  // or cls, as the archive's line gives it; one of them is null), to write
  // as it stands when the definition is made. Returns 0 (a tree that keeps
  // no texts ignores it), or kBadServedText with error() saying why when the
  // text is none or contradicts the line.
  // Store: 0 always. LDAP: kBadServedText.
  virtual NdsStatus OfferServedText(const AttrDef* /*attr*/, const ClassDef* /*cls*/,
                                    const std::string& /*text*/) {
    return kNdsOk;
  }

  // Takes the text of an LDAP syntax the archive's directory had from a
  // schema entry, to make before the first attribute when the tree lacks it.
  // Returns 0, or kBadServedText with error() saying why.
  // Store: 0 always. LDAP: kBadServedText.
  virtual NdsStatus OfferServedSyntax(const std::string& /*oid*/, const std::string& /*text*/) {
    return kNdsOk;
  }

  // Asks, changing nothing, whether every replica of the tree the
  // workstation names can be waited for; a notice names each that cannot.
  // Returns 0, or kUnfitReplica, with no error() of its own.
  // Store: 0 always. LDAP: kUnfitReplica.
  virtual NdsStatus CheckReplicas() { return kNdsOk; }
  // Takes the name of the schema entry of the archive's directory whose
  // values are offered next (OfferServedText, OfferServedSyntax,
  // OfferServedLayout), up to the next call; and a macro or DIT content rule
  // of that entry (kind kMacro or kContentRule; name the macro's name or
  // the rule's OID), to make with the entry's definitions. Returns 0, or
  // kBadServedText with error() saying why.
  // Store: 0 always. LDAP: kBadServedText.
  virtual NdsStatus OfferServedEntry(const std::string& /*name*/) { return kNdsOk; }
  virtual NdsStatus OfferServedLayout(NdsServedKind /*kind*/, const std::string& /*name*/,
                                      const std::string& /*text*/) {
    return kNdsOk;
  }

  // Waits until every replica of the tree the workstation names holds what
  // the tree holds now; a notice for each says whether it caught up. Returns
  // 0, or kReplicasBehind when one did not within the time limit (or the
  // provider cannot tell), with no error() of its own.
  // Store: 0 always. LDAP: kReplicasBehind.
  virtual NdsStatus WaitForReplicas() { return kNdsOk; }

  // A dry run: a directory of its own over this one as it stands now, which
  // reads this one's schema once (or takes the copy this one read) and then
  // holds every change of the run in memory. Each change there makes every
  // check this directory makes before it writes and fails as it would, and
  // writes nothing; its reads and CheckOptional see the run's changes.
  // ReadSettings and the rights are this directory's. What only a write can
  // find (another program's change meanwhile, a lost server) is not judged.
  // This directory must outlive the overlay and is left as it was; dropping
  // the overlay forgets the run.
  virtual std::unique_ptr<Directory> DryRun() = 0;

  // Why the last failed call failed, naming what it failed on; empty before
  // the first failure. Queued already as a notice by a directory that
  // queues its reasons (see above).
  virtual const std::string& error() const = 0;
};

}  // namespace nds
