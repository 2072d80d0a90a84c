// The directory seam over a real LDAP server: OpenLDAP's slapd with
// cn=config, or a 389 Directory Server. What every kind shares is
// ldap_directory.cpp; OpenLDAP's placement in cn=config is
// config_placement.cpp with layout.cpp; the writes into a subschema entry
// are subschema_writes.cpp.
//
// - Kind: told by the root DSE (server_kind.h). Of a 389 Directory Server
//   the subschema entry is all that is read, every definition in it counts
//   as placed, and base or extension is the server's own mark
//   (ds389_schema.h); the rights are asked by the Get Effective Rights
//   control (ds389_rights.h); a change is an add of a value to the subschema
//   entry, planned by the dry run and written in batches (subschema_plan.h).
//   A server whose schema came by replication marks its shipped definitions
//   as added too: CheckWholeSchema and CheckReplicas refuse it.
// - Settings: the server name is the URL's host and port, the tree name the
//   root DSE's first naming context; a server without a subschema entry is
//   not a directory server. The logged-in identity is the "Who am I?" answer.
// - Rights: the Write right on [Root] is asked of the server without changing
//   anything, by adding to cn=schema,cn=config a value it already holds:
//   "value exists" (20) means the bound identity may write.
// - The schema is read once: the subschema entry for what the server serves,
//   in its order, and cn=schema,cn=config (config_view.h) for which schema
//   entry holds each definition. Definitions of built-ins and of the entries
//   named by NDS_LDAP_BASE_SCHEMA count as base, and so does every definition
//   in no entry the identity can read (a notice says how many).
// - Placement, so the server can always restart: attribute types go into
//   cn={0}nds-attributes (or the first prepared entry after it with room that
//   loads after their syntax and super type) when the server has it and
//   nothing they name loads after it, else with the classes; classes
//   into entries this run appends (nds-schema- and random hex, a name no other
//   run can give) of at most kMaxEntryValues values, each known by the DN the
//   server lists for it. Before each change the client reads the list of schema
//   entries again and checks that what the value names still loads before it.
//   An optional attribute is added by one modify of the class's entry that
//   deletes its value as read at load, without its {n} prefix, and adds the new
//   one at the place the entry holds it now; a class changed meanwhile by
//   another program fails that delete (16) and nothing is written.
// - The load check (load_order.h): each value is checked, before it is
//   written, against the configuration as slapd would load it with the value
//   in its place; CheckLoadOrder walks the whole configuration the server
//   holds now (in memory: the model) as slapd does at start.
// - A partial view of cn=config (an entry the identity cannot read, a size
//   limit, any error of its search) changes nothing: what cannot be placed
//   cannot be judged. CheckWholeSchema refuses a view with definitions in no
//   entry it can read, which would be taken for base.
// - Each change of a definition is a check part (every refusal before the
//   write, judged on the model, const: CheckDefineAttr and its kin run it
//   alone) and a write part (the server's entries read again, the value
//   written); the change runs the check part first.
// - A dry run (DryRun) is a directory of its own, LdapOverlay
//   (ldap_overlay.h): a copy of this model, with every check above, whose
//   writes touch only its copy.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/directory.h"
#include "client/ldap/config_view.h"
#include "client/ldap/connection.h"
#include "client/ldap/identifiers.h"
#include "client/ldap/ldap_options.h"
#include "client/ldap/load_order.h"
#include "client/ldap/matching_rules.h"
#include "client/ldap/replicas.h"
#include "client/ldap/schema_text.h"
#include "client/ldap/server_kind.h"
#include "client/ldap/subschema_plan.h"

namespace nds::ldap {

inline constexpr std::size_t kMaxEntryValues = 300;
inline constexpr char kAttributesEntry[] = "nds-attributes";
inline constexpr char kOwnEntryPrefix[] = "nds-schema-";

// A name for a new schema entry of ours that no other run can give.
std::string NewEntryName();
// An RDN value as a DN holds it: the characters a DN gives meaning escaped.
std::string DnValue(const std::string& value);

class LdapDirectory : public Directory {
 public:
  // Connects, binds, reads the root DSE and asks who the bound identity is.
  // Null, with *error one line naming the URL and libldap's text, on failure.
  static std::unique_ptr<LdapDirectory> Open(const LdapOptions& options, std::string* error);

  NdsStatus ReadSettings(TreeSettings* settings) override;
  NdsStatus ReadRootRights(std::uint32_t* rights) override;
  NdsStatus ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) override;
  NdsStatus LoadSchema(SchemaSink* sink) override;
  NdsStatus CheckWholeSchema() override;
  NdsStatus CheckLoadOrder() override;
  NdsStatus DefineAttr(const AttrDef& def) override;
  NdsStatus DefineClass(const ClassDef& def) override;
  NdsStatus AddOptional(const std::string& className, const std::string& attrName) override;
  void CheckDefineAttr(const AttrDef& def, std::vector<NdsCulprit>* refusals) const override;
  void CheckDefineClass(const ClassDef& def, std::vector<NdsCulprit>* refusals) const override;
  void CheckAddOptional(const std::string& className, const std::string& attrName,
                        std::vector<NdsCulprit>* refusals) const override;
  NdsStatus CheckOptional(const std::string& className, const std::string& attrName) override;
  bool OtherKindsBase(const std::string& className, const std::string& attrName) const override;
  NdsStatus CheckReplicas() override;
  NdsStatus WaitForReplicas() override;
  NdsStatus ServedTexts(std::vector<NdsServedText>* texts) override;
  NdsStatus OfferServedText(const AttrDef* attr, const ClassDef* cls,
                            const std::string& text) override;
  NdsStatus OfferServedSyntax(const std::string& oid, const std::string& text) override;
  NdsStatus OfferServedEntry(const std::string& name) override;
  NdsStatus OfferServedLayout(NdsServedKind kind, const std::string& name,
                              const std::string& text) override;
  std::unique_ptr<Directory> DryRun() override;
  const std::string& error() const override { return error_; }

 protected:
  // One definition as the server serves it.
  struct Held {
    SchemaDescription served;
    std::string servedText;  // the value as the server serves it, byte for byte
    std::string ours;        // our name
    std::string ldapName;    // the first LDAP NAME, or the OID
    int entry = -1;          // in config_.entries; -1: built in, or in no entry it can read
    std::string configText;  // the value its entry holds, without {n}
  };

  // A copy of the model as it stands, over the same connection: the dry run's.
  LdapDirectory(const LdapDirectory&) = default;
  LdapDirectory& operator=(const LdapDirectory&) = delete;

  // What a change asks of the server, and what it writes; a dry run
  // answers each from its copy of the model.
  // The entries at positions (and the one named extra, when not empty) as
  // the server lists them at the change.
  virtual NdsStatus RefreshEntries(const std::string& what, const std::vector<int>& positions,
                                   const std::string& extra = {});
  virtual NdsStatus AddToEntry(int entry, const std::string& attr, const std::string& value,
                               const std::string& what);
  virtual NdsStatus AddEntry(const std::string& attr, const std::string& value,
                             const std::string& what, int* entry);
  // A schema entry of the archive's layout, listed after the last.
  virtual NdsStatus AddNamedEntry(const std::string& name, const std::vector<std::string>& macros,
                                  const std::string& what);
  // Replaces, in the class's entry, the class as read at load by newText.
  virtual NdsStatus WriteOptional(const Held& cls, const std::string& newText,
                                  const std::string& what);
  // The load check of the whole configuration view.
  NdsStatus CheckLoadOrderOf(const ConfigView& view);
  // The load check of the model: the server as this run's changes leave it.
  NdsStatus CheckModelLoadOrder();
  // A value added to the subschema entry; the dry run records it in the plan.
  virtual NdsStatus SubschemaWrite(const SubschemaValue& value);
  // Shared with the dry runs made of this directory.
  std::shared_ptr<SubschemaPlan> plan_ = std::make_shared<SubschemaPlan>();

  ConfigView config_;
  int madeEntry_ = -1;  // the last entry this run made, in config_.entries

 private:
  LdapDirectory(std::unique_ptr<Connection> connection, LdapOptions options);
  // Entry positions beyond config_.entries: an attribute not defined yet, and
  // a new entry of ours after every other.
  static constexpr int kNotYetDefined = -2;
  static constexpr int kAfterEveryEntry = -3;

  // The model of the server's schema, read at LoadSchema: each job its own.
  NdsStatus ReadModel();
  void ClearModel();
  NdsStatus ReadSubschema(LdapEntry* subschema);
  NdsStatus ReadDefinitions(DefinitionKind kind, const LdapEntry& subschema);
  NdsStatus ReadHeld(DefinitionKind kind, const std::string& value, std::size_t number, Held* held,
                     bool* placed);
  void NoteModelWarnings();
  void ServedTextsOf(int entry, std::vector<NdsServedText>* texts) const;

  std::vector<Held>& HeldOf(DefinitionKind kind);
  const std::vector<Held>& HeldOf(DefinitionKind kind) const;
  void Index(DefinitionKind kind, std::size_t position);
  std::optional<std::size_t> FindAttr(const std::string& name) const;
  std::optional<std::size_t> FindClass(const std::string& name) const;
  std::optional<std::size_t> FindByLdap(DefinitionKind kind, const std::string& name) const;
  std::string OurNameOf(const std::string& ldapName, DefinitionKind kind) const;
  bool IsBase(const Held& held) const;

  // Each change's check part: the value it would write, and every refusal
  // the directory makes before writing it (*refusals, as CheckDefineAttr's),
  // judged on the model as it stands. The change runs its check part, fails
  // with the first refusal, and only then asks the server and writes.
  Held AttrHeld(const AttrDef& def, std::string* sourceEntry) const;
  bool ClassHeld(const ClassDef& def, const std::string& what, Held* held, std::string* sourceEntry,
                 std::vector<NdsCulprit>* refusals) const;
  void AttrRefusals(const Held& held, const std::string& sourceEntry, const std::string& what,
                    std::vector<NdsCulprit>* refusals) const;
  void ClassRefusals(const ClassDef& def, const Held& held, const std::string& sourceEntry,
                     const std::string& what, std::vector<NdsCulprit>* refusals) const;
  void OptionalRefusals(const std::string& className, const std::string& attrName,
                        const std::string& what, std::vector<NdsCulprit>* refusals) const;
  void SubschemaAttrRefusals(const Held& held, const std::string& what,
                             std::vector<NdsCulprit>* refusals) const;
  void ConfigAttrRefusals(const Held& held, const std::string& sourceEntry, const std::string& what,
                          std::vector<NdsCulprit>* refusals) const;
  void ConfigOptionalRefusals(const Held& cls, const Held& attr, const std::string& what,
                              std::vector<NdsCulprit>* refusals) const;
  // PlaceValue's judgement of a new value on the entries as known.
  void PlacementRefusals(bool attribute, const std::string& attr, const std::string& value,
                         const std::vector<int>& named, const std::string& what,
                         const std::string& sourceEntry, std::vector<NdsCulprit>* refusals) const;
  // The first refusal as the change's failure; 0 when none.
  NdsStatus FirstRefusal(const std::vector<NdsCulprit>& refusals);

  // OpenLDAP's cn=config (config_placement.cpp): the rights probe, what a
  // change asks first, and each change placed where the server loads it.
  NdsStatus ConfigRootRights(std::uint32_t* rights);
  NdsStatus ConfigCheckLoadOrder();
  NdsStatus ConfigBeforeChange(const std::string& what, bool attribute);
  // held: the new definition, its text in configText; sourceEntry: the
  // archive's schema entry that held it.
  NdsStatus ConfigPlaceAttr(Held held, std::string sourceEntry, const std::string& what);
  NdsStatus ConfigPlaceClass(const ClassDef& def, Held held, const std::string& sourceEntry,
                             const std::string& what);
  NdsStatus ConfigCheckOptional(const Held& cls, std::optional<std::size_t> attrAt,
                                const std::string& attrName, const std::string& what);
  NdsStatus ConfigAddOptional(Held& cls, const Held& attr, const std::string& what);

  // A server that takes changes in its subschema entry (subschema_writes.cpp):
  // the rights probe, each change checked from what the server publishes and
  // written by the plan's batches, the load check of the types it serves.
  NdsStatus SubschemaRootRights(std::uint32_t* rights);
  NdsStatus SubschemaDefineAttr(Held held, const std::string& what);
  NdsStatus SubschemaDefineClass(Held held, const std::string& what);
  NdsStatus SubschemaAddOptional(Held& cls, const Held& attr, const std::string& what);
  void WriteBatch(std::size_t step);
  NdsStatus SubschemaLoadCheck(const std::vector<SchemaDescription>& types);
  NdsStatus SubschemaCheckLoadOrder();

  // Whether every definition served was found in an entry it can read; the
  // client changes nothing without that.
  bool ViewComplete() const;
  std::string MissingAccess() const;
  std::string UnplacedLine() const;
  NdsStatus RefuseIncompleteView(const std::string& what);
  std::string IncompleteViewLine(const std::string& what) const;

  // Placement, judged against the entries as the server lists them at the change.
  NdsStatus CheckLoadsBefore(int target, const std::vector<int>& named, const std::string& what);
  NdsStatus CheckOptionalPlace(const Held& cls, int attrEntry, bool movable,
                               const std::string& what);
  std::string OptionalPlaceRefusal(const Held& cls, int attrEntry, bool movable,
                                   const std::string& what) const;
  // The entry the placement rules give a new value (kAfterEveryEntry: a new
  // entry of ours); false, with *refusal, when the attribute entries are full.
  bool RuleTarget(bool attribute, const std::vector<int>& named, const std::string& what,
                  int* target, std::string* refusal) const;
  std::vector<int> NamedEntries(const ClassDef& def) const;
  std::optional<int> EntryNamed(const std::string& name) const;
  std::optional<int> OwnEntryWithRoom() const;
  std::optional<int> AttributeEntryWithRoom(const std::vector<int>& named) const;
  std::vector<int> TypeNamedEntries(const SchemaDescription& d) const;
  bool AfterAttributeEntries(const std::vector<int>& named) const;
  NdsStatus DefineOfferedSyntaxes(const std::string& what);
  std::string OfferedOurName(const std::string& ldapName, bool classes) const;
  // Whether the entry at this position is one the server holds (not built in).
  bool OnServer(int entry) const;
  // Puts a new value where the server will load it after everything it names
  // (named: their entries); *entry is where it went.
  // sourceEntry: the archive's schema entry that held it, which it joins
  // when the layout rebuilt it and what it names loads before it.
  NdsStatus PlaceValue(bool attribute, const std::string& attr, const std::string& value,
                       const std::vector<int>& named, const std::string& what, int* entry,
                       const std::string& sourceEntry = {});
  NdsStatus PlaceByRules(bool attribute, const std::string& attr, const std::string& value,
                         const std::vector<int>& named, const std::string& what, int* entry);
  NdsStatus Failure(NdsStatus status, std::string line);
  // The load check of a value about to join entry (kAfterEveryEntry: a new
  // entry; number: its place among the entry's values of its kind, when it
  // replaces one), and the value taken into the model once written.
  std::vector<std::string> MissingAt(int entry, const std::string& attr, const std::string& value,
                                     std::optional<std::size_t> number = std::nullopt) const;
  NdsStatus CheckLoads(int entry, const std::string& attr, const std::string& value,
                       const std::string& what, std::optional<std::size_t> number = {});
  // CheckLoads' failure line; empty when the value loads.
  std::string LoadRefusal(int entry, const std::string& attr, const std::string& value,
                          const std::string& what, std::optional<std::size_t> number = {}) const;
  void Loaded(int entry, const std::string& attr, const std::string& value);
  LoadOrder& Order() const;
  std::vector<long> LoadIndex() const;
  std::vector<std::string> BuiltInSyntaxes(const ConfigView& view) const;
  // The server's refusals: code 50 or 8 gives kNoAccess, 20 or a duplicate
  // kDuplicateDefinition, an object class or attribute type not found
  // kMissingClass or kMissingAttribute, any other kStoreUnreadable.
  static NdsStatus RefusalStatus(int code, const std::string& text);
  NdsStatus ServerFailure(int code, const std::string& what, const std::string& after = {});
  // ServerFailure of a write, saying when the write may have been made.
  NdsStatus WriteFailure(int code, const std::string& what);
  NdsStatus Append(DefinitionKind kind, Held held);

  std::shared_ptr<Connection> connection_;
  LdapOptions options_;
  std::shared_ptr<ReplicaWait> replicas_;
  TreeSettings settings_;
  std::string subschemaDn_;
  ServerKind kind_ = ServerKind::kOpenLdap;  // from the root DSE at Open
  // What config_ defines, and where it loads: the walk of the model as read,
  // made by Order at the first check or change that needs it, so a run that
  // only reads the schema never walks it.
  mutable std::optional<LoadOrder> loadOrder_;
  std::size_t unplaced_ = 0;  // definitions served that are in no entry it can read
  // A 389 server that took its schema by replication: its marks tell
  // nothing of what it ships (Ds389MarksReplicated), so nothing is read as
  // base or extension from it and nothing is changed on it.
  bool marksReplicated_ = false;
  NdsStatus RefuseReplicatedMarks();
  // Definitions as the archive's server served them, by our name: written as they stand.
  struct Offered {
    SchemaDescription description;
    std::string text;
    std::string entry;  // the archive's schema entry that held it; empty: none named
    bool base = false;  // the archive counts it as base
  };
  // The kind of the archive's server, by its served texts: schema entries
  // are OpenLDAP's cn=config; texts in none, marked with X-ORIGIN, are a
  // subschema-entry server's (389); else this server's kind.
  ServerKind OfferedKind() const;
  bool offeredOrigins_ = false;  // a text offered carries X-ORIGIN
  std::unordered_map<std::string, Offered> offeredAttrs_;
  std::unordered_map<std::string, Offered> offeredClasses_;
  // Our names of the texts offered, by lower-cased LDAP name and OID.
  std::unordered_map<std::string, std::string> offeredAttrNames_;
  std::unordered_map<std::string, std::string> offeredClassNames_;
  // The schema entries of the archive's server, in its load order, with
  // the macros and DIT content rules each held.
  struct OfferedEntry {
    std::string name;
    std::vector<std::string> macros;        // values, without {n}
    std::vector<std::string> contentRules;  // served texts
    // Its definitions' and rules' texts by kind and lower-cased OID
    // ("attributeTypes 1.2.3"), to tell an entry of its name apart.
    std::unordered_map<std::string, std::string> texts;
    bool extensions = false;  // it holds a definition the archive counts as an extension
  };
  std::vector<OfferedEntry> offeredEntries_;
  std::size_t currentOffered_ = 0;  // the entry of the texts offered now, when any is
  struct OfferedSyntax {
    std::string text;
    std::string entry;
  };
  std::vector<OfferedSyntax> offeredSyntaxes_;      // served syntaxes this server lacks, in order
  std::unordered_set<std::string> servedSyntaxes_;  // lower-cased OIDs of the syntaxes it serves
  MatchingRules matchingRules_;                     // as the subschema entry publishes them
  // The syntax OID of a type, its own or its super type's; empty for none.
  std::string SyntaxOf(const SchemaDescription& type) const;
  // Why the server would refuse the type's matching rules; empty when it would not.
  std::string MatchingRuleRefusal(const SchemaDescription& type) const;
  std::vector<Held> attrs_;
  std::vector<Held> classes_;
  // The DIT content rules the server serves, in its order.
  struct ContentRule {
    std::string oid;
    std::string servedText;
    int entry = -1;  // in config_.entries; -1: built in, or in no entry it can read
  };
  std::vector<ContentRule> contentRules_;

  // The layout (layout.cpp): the archive's schema entries rebuilt under
  // their names, judged once, at the first change, before anything is written.
  NdsStatus EnsureLayout(const std::string& what);
  std::string LayoutConflict(const OfferedEntry& offered, int entry) const;
  bool LayoutEntryNeeded(const OfferedEntry& offered) const;
  NdsStatus AddLayoutEntry(const OfferedEntry& offered, const std::string& what, int* entry);
  std::optional<int> LayoutEntry(const std::string& sourceEntry) const;
  bool LoadsBefore(int target, const std::vector<int>& named) const;
  NdsStatus WriteReadyRules(const std::string& what);
  void LoadedMacros(int entry);
  bool layoutReady_ = false;
  std::unordered_map<std::string, int> layoutEntries_;  // lower-cased name: in config_.entries
  std::unordered_set<std::string> earlyAttrs_;  // our names: optional for a class loaded before
  std::vector<std::string> pendingRules_;       // DIT content rules to make, as served
  std::unordered_map<std::string, std::string> ruleEntries_;  // lower-cased OID: source entry
  std::unordered_map<std::string, std::size_t> attrsByLdap_;  // lower-cased names and OIDs
  std::unordered_map<std::string, std::size_t> classesByLdap_;
  std::unordered_map<std::string, std::size_t> attrsByOurs_;  // our names as they stand
  std::unordered_map<std::string, std::size_t> classesByOurs_;
  std::string error_;
};

// The directory NDS_TREE's LDAP URL names, with the options of the
// environment; null, with *error one line naming the URL, when it cannot be used.
std::unique_ptr<Directory> OpenLdapDirectory(const std::string& url, std::string* error);

}  // namespace nds::ldap
