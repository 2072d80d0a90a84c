// The directory client calls that scharch and schrest make, as a contract.
//
// The programs reach the directory only through these free functions; `client/`
// defines them (a stand-in backed by a tree store), and a port to a real
// workstation would put a thin adapter here instead. Call names are the
// client's own; every type and constant name is ours.
//
// Every call that returns a value can be made to fail by the client's fault
// plan: the call then returns the planned value and does nothing else. A call
// that fails, for any reason, leaves its out-arguments as they were unless
// its comment says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/archive_format.h"

// ---------------------------------------------------------------------------
// Types

// Signed 16-bit; 0 is success.
using NdsStatus = std::int16_t;
// Connection handle from NWGetPreferredDSServer.
using NdsConnHandle = std::uint16_t;
// Context handle; kNoContext when none could be made.
using NdsContext = std::int32_t;
// Iteration handle of a schema read; -1 before the first read and after the last portion.
using NdsIteration = std::int32_t;

// A request or result buffer. Opaque; made by NWDSAllocBuf, released by NWDSReleaseBuf.
struct NdsBuffer;

inline constexpr std::size_t kNdsMaxNameLength = 32;  // schema names, in characters
inline constexpr std::size_t kNdsMaxCharBytes = 4;    // bytes of a character in any code page
// Area for a schema name in the code page, terminated: 32 characters of any code page.
inline constexpr std::size_t kNdsNameSize = kNdsMaxNameLength * kNdsMaxCharBytes + 1;
inline constexpr std::size_t kNdsMaxIdLength = 32;      // schema identifier bytes
inline constexpr std::size_t kNdsMaxDnLength = 256;     // distinguished names (NWDSWhoAmI)
inline constexpr std::size_t kNdsMaxTreeLength = 32;    // tree names (NWIsDSServer)
inline constexpr std::size_t kNdsMaxServerLength = 47;  // server names
inline constexpr std::size_t kNdsNameAreaSize = 100;    // area for a server or tree name

// The size every caller asks for: the largest definition an archive can hold,
// whose item lists are lines of at most archive_format::kMaxLineLength bytes,
// fits one request and one result. In a buffer's bytes (client/buffer_bytes.h)
// a name of 32 characters takes at most 136 (a length, 64 UTF-16 units and a
// terminator padded to 4), and an item list a count and at most 4 bytes for
// each byte of its line and the comma that ends it (a one-character name and
// its comma: 2 bytes of the line, 8 of a buffer). A class's result adds the
// header, its entry's length, flags and identifier.
inline constexpr std::size_t kNdsListBytes = 4 + 4 * (archive_format::kMaxLineLength + 1);
inline constexpr std::size_t kNdsBufferSize =
    12 + 4 + 136 + 4 + 4 + kNdsMaxIdLength + 5 * kNdsListBytes;  // 20,971,752

// Attribute information: laid out as callers may hand a record's block over directly.
struct NdsAttrInfo {
  std::uint32_t flags;                      // bit value kNdsBaseFlag marks a base-schema definition
  std::uint32_t syntax;                     // syntax identifier, 0 to kNdsMaxSyntax
  std::uint32_t lower;                      // lower bound
  std::uint32_t upper;                      // upper bound
  std::uint32_t asn1Length;                 // identifier bytes used, 0 to 32
  std::uint8_t asn1Bytes[kNdsMaxIdLength];  // identifier bytes
};

// Class information, likewise.
struct NdsClassInfo {
  std::uint32_t flags;
  std::uint32_t asn1Length;
  std::uint8_t asn1Bytes[kNdsMaxIdLength];
};

// Locale record filled by NWQueryLocale; 120 bytes.
struct NdsLocaleInfo {
  std::uint16_t countryId;
  std::uint16_t codePage;
  char reserved[116];
};
static_assert(sizeof(NdsLocaleInfo) == 120);

inline constexpr std::uint32_t kNdsBaseFlag = 4;    // definition flag: base schema
inline constexpr std::uint32_t kNdsWriteRight = 4;  // effective rights: Write
inline constexpr std::uint32_t kNdsMaxSyntax = 27;  // syntaxes the directory knows: 0 to 27

// Buffer verbs (NWDSInitBuf) and iteration operations (NWDSCloseIteration).
inline constexpr std::uint32_t kVerbReadAttrDef = 12;
inline constexpr std::uint32_t kVerbDefineClass = 14;
inline constexpr std::uint32_t kVerbReadClassDef = 15;
inline constexpr std::uint32_t kVerbModifyClassDef = 16;

// Info types of the schema reads.
inline constexpr std::uint32_t kInfoNames = 0;
inline constexpr std::uint32_t kInfoFull = 1;

// ---------------------------------------------------------------------------
// Status values. The first group is fixed by what the programs rely on; the
// rest are this client's own.

inline constexpr NdsStatus kNdsOk = 0;
inline constexpr NdsStatus kNoDsConnection = static_cast<NdsStatus>(0x8859);  // 34905
inline constexpr NdsContext kNoContext = -328;  // NWDSCreateContext failed
inline constexpr NdsStatus kNoSuchAttribute = -603;
inline constexpr NdsStatus kNoSuchClass = -604;
inline constexpr NdsStatus kInvalidIteration = -322;  // close of iteration handle -1
inline constexpr NdsStatus kNameTooLong = -347;       // name over 32 characters

inline constexpr NdsStatus kNoAccess = -672;             // caller lacks the Write right on [Root]
inline constexpr NdsStatus kDuplicateDefinition = -645;  // name already defined (any letter case)
inline constexpr NdsStatus kUnknownSyntax = -610;        // syntax outside 0 to 27
inline constexpr NdsStatus kBadIdentifier = -611;        // identifier length over 32
inline constexpr NdsStatus kMissingClass = -612;  // a named super or containment class is absent
inline constexpr NdsStatus kMissingAttribute = -613;  // a named attribute is absent
inline constexpr NdsStatus kAlreadyOptional = -614;   // the class already has that attribute
inline constexpr NdsStatus kBadItemGroups = -615;     // items buffer lacks its five groups in order
inline constexpr NdsStatus kBufferFull = -649;        // an item past the buffer's end
inline constexpr NdsStatus kWrongVerb = -650;         // item or use that the buffer's verb forbids
inline constexpr NdsStatus kNoBuffer = -651;          // null, unknown or released buffer
inline constexpr NdsStatus kBufferExhausted = -652;   // get past the end of a result
inline constexpr NdsStatus kOutOfOrder = -653;        // get in an order the result does not hold
inline constexpr NdsStatus kDefinitionTooLarge = -654;  // one definition exceeds an empty buffer
inline constexpr NdsStatus kBadContext = -655;          // unknown or freed context
inline constexpr NdsStatus kUnknownIteration = -656;    // iteration handle not live
inline constexpr NdsStatus kBadArgument = -657;         // null pointer, bad info type or size
inline constexpr NdsStatus kNotInCodePage = -658;       // a character the code page cannot hold
inline constexpr NdsStatus kUnknownCodePage = -659;     // NWInitUnicodeTables: no such code page
inline constexpr NdsStatus kNoUnicodeTables = -660;     // name conversion before the tables load
inline constexpr NdsStatus kStoreUnreadable = -661;  // the tree store could not be read or written
inline constexpr NdsStatus kNoSuchObject = -601;     // rights asked of an unknown identity/object
inline constexpr NdsStatus kBadName = -662;          // a new name holding a control character
inline constexpr NdsStatus kNotPlaceable = -663;     // LDAP: the server must be prepared first
inline constexpr NdsStatus kReadOnlyReplica = -664;  // LDAP: a replica, which takes no change
inline constexpr NdsStatus kReplicasBehind = -665;   // LDAP: a replica did not catch up in time
inline constexpr NdsStatus kBadServedText = -666;  // an archive's served text contradicts its line
inline constexpr NdsStatus kPartialView = -667;    // LDAP: base cannot be told from extension
inline constexpr NdsStatus kWouldNotLoad = -668;   // LDAP: a value names what loads after it
inline constexpr NdsStatus kUnfitReplica = -669;   // LDAP: a named replica can never catch up
inline constexpr NdsStatus kKindNotWritable =
    -670;  // LDAP: changes to this kind of server not built

// ---------------------------------------------------------------------------
// Connection

// Returns 0 and sets *conn to the preferred directory server's connection;
// kNoDsConnection when the workstation has none (NDS_TREE unset, empty, or
// not a usable tree; a notice names NDS_TREE and says why), kBadArgument for
// a null conn. On failure *conn is as it was.
NdsStatus NWGetPreferredDSServer(NdsConnHandle* conn);

// Returns 0 and writes the server's name, terminated, into serverName (at
// least kNdsNameAreaSize bytes). The nine figure pointers may each be null;
// those that are not get the server's figures. kNoDsConnection without a
// connection, kBadArgument for another handle or a null serverName; on
// failure serverName and the figures are as they were.
NdsStatus NWGetFileServerInformation(NdsConnHandle conn, char* serverName,
                                     std::uint8_t* versionMajor, std::uint8_t* versionMinor,
                                     std::uint8_t* revision, std::uint16_t* maxConnections,
                                     std::uint16_t* peakConnections,
                                     std::uint16_t* connectionsInUse, std::uint16_t* volumes,
                                     std::uint8_t* faultTolerance, std::uint8_t* transactionLevel);

// Returns non-zero when the server is a directory server, with the tree's
// name, terminated, in treeName (at least kNdsNameAreaSize bytes); 0 otherwise,
// treeName then untouched.
std::int32_t NWIsDSServer(NdsConnHandle conn, char* treeName);

// Fills *locale with the workstation's country identifier and code page
// (1 and 437 without a connection); does nothing for a null locale.
void NWQueryLocale(NdsLocaleInfo* locale);

// Returns 0 when the code-page tables for codePage are loaded; kUnknownCodePage
// otherwise. Must come before any name passes the seam.
NdsStatus NWInitUnicodeTables(std::uint16_t countryId, std::uint16_t codePage);

// Releases the code-page tables; does nothing when none are loaded.
void NWFreeUnicodeTables();

// Returns a new context handle, or kNoContext when none can be made (no
// connection, no tables, or the tree's schema cannot be read; a notice says
// why the connection or the read failed). The first
// context reads the tree's schema; the caller frees each with NWDSFreeContext.
NdsContext NWDSCreateContext();

// Returns 0 when the context is freed, with every iteration it had open;
// kBadContext for an unknown handle, which changes nothing.
NdsStatus NWDSFreeContext(NdsContext context);

// ---------------------------------------------------------------------------
// Identity and rights

// Returns 0 and writes the logged-in identity's distinguished name, terminated,
// into name (at least kNdsMaxDnLength + 1 bytes); "[Public]" when not logged in.
// kBadContext, kBadArgument for a null name, kNoUnicodeTables, kNotInCodePage,
// kNameTooLong; on failure name is as it was.
NdsStatus NWDSWhoAmI(NdsContext context, char* name);

// Returns 0 and sets *privileges to subject's effective rights on attribute of
// object (the stand-in knows object "[Root]" only; other objects give
// kNoSuchObject). An identity without a grant has no rights. kBadContext,
// kBadArgument for a null pointer, kNameTooLong past kNdsMaxDnLength
// characters, kNotInCodePage, kStoreUnreadable; kKindNotWritable for an LDAP
// server of a kind the client cannot change; on failure *privileges is as it
// was.
NdsStatus NWDSGetEffectiveRights(NdsContext context, const char* subject, const char* object,
                                 const char* attribute, std::uint32_t* privileges);

// ---------------------------------------------------------------------------
// Buffers

// Returns 0 and sets *buffer to a new buffer of size bytes; on failure returns
// the status (kBadArgument for a size outside 16 to kNdsBufferSize or a null buffer)
// and sets *buffer, when buffer is not null, to null. The caller releases it
// with NWDSReleaseBuf.
NdsStatus NWDSAllocBuf(std::size_t size, NdsBuffer** buffer);

// Releases a buffer from NWDSAllocBuf; returns kNoBuffer for one already
// released or unknown. Every later use of it gives kNoBuffer.
NdsStatus NWDSReleaseBuf(NdsBuffer* buffer);

// Empties the buffer and binds it to verb (kVerbReadAttrDef, kVerbDefineClass,
// kVerbReadClassDef or kVerbModifyClassDef); kWrongVerb for any other verb,
// kBadContext, kNoBuffer. On failure the buffer is as it was.
NdsStatus NWDSInitBuf(NdsContext context, std::uint32_t verb, NdsBuffer* buffer);

// Appends an attribute name: to a buffer of verb 12 (names to read) or 16
// (an optional attribute to add). kWrongVerb otherwise, kBufferFull past the
// buffer's end, kNameTooLong past 32 characters, kNotInCodePage, kBadArgument
// for a null or empty name, kBadContext, kNoBuffer. On failure the buffer is
// as it was.
NdsStatus NWDSPutAttrName(NdsContext context, NdsBuffer* buffer, const char* name);

// Appends a class name to a buffer of verb 15; as NWDSPutAttrName otherwise.
NdsStatus NWDSPutClassName(NdsContext context, NdsBuffer* buffer, const char* name);

// Begins the next of the five item groups of a buffer of verb 14; kBadItemGroups
// for a sixth, kWrongVerb, kBufferFull. On failure the buffer is as it was.
NdsStatus NWDSBeginClassItem(NdsContext context, NdsBuffer* buffer);

// Appends a name to the current item group; kBadItemGroups before the first
// NWDSBeginClassItem; otherwise as NWDSPutAttrName.
NdsStatus NWDSPutClassItem(NdsContext context, NdsBuffer* buffer, const char* name);

// ---------------------------------------------------------------------------
// Schema reads

// Fills result with the next portion of attribute definitions: all of them
// (allAttrs true, names null) or those named in names (verb 12). infoType
// kInfoNames gives names only, kInfoFull names and information. *iteration is
// -1 for the first portion; on return it is -1 when no portion follows and a
// live handle otherwise. kNoSuchAttribute when a named attribute is absent,
// kDefinitionTooLarge when not even one definition fits the empty result,
// kUnknownIteration for a handle that is not live, kWrongVerb, kNoBuffer,
// kBadContext, kBadArgument. A failed read leaves *iteration and the result
// buffer as they were and ends the iteration (one made to fail by the fault
// plan does not).
NdsStatus NWDSReadAttrDef(NdsContext context, std::uint32_t infoType, bool allAttrs,
                          NdsBuffer* names, NdsIteration* iteration, NdsBuffer* result);

// As NWDSReadAttrDef, for class definitions (verb 15, kNoSuchClass). With
// kInfoFull every class carries its five item lists.
NdsStatus NWDSReadClassDef(NdsContext context, std::uint32_t infoType, bool allClasses,
                           NdsBuffer* names, NdsIteration* iteration, NdsBuffer* result);

// Sets *count to the number of definitions in the current portion; comes
// before the first get, once: kOutOfOrder otherwise, and for a buffer that
// holds no attribute result. On failure *count is as it was.
NdsStatus NWDSGetAttrCount(NdsContext context, NdsBuffer* result, std::uint32_t* count);

// Takes the next attribute: its name, terminated, into name (at least
// kNdsNameSize bytes) and, for kInfoFull, its information into *info
// (which may be null for kInfoNames). kBufferExhausted past the last,
// kOutOfOrder before the count, kNotInCodePage for a name the code page cannot
// hold, kNameTooLong for one that does not fit kNdsNameSize bytes. On failure name and *info are as
// they were and the next get takes the same definition.
NdsStatus NWDSGetAttrDef(NdsContext context, NdsBuffer* result, char* name, NdsAttrInfo* info);

// As NWDSGetAttrCount, for classes.
NdsStatus NWDSGetClassDefCount(NdsContext context, NdsBuffer* result, std::uint32_t* count);

// Takes the next class, as NWDSGetAttrDef. With kInfoFull its five item lists
// follow it and are read with NWDSGetClassItemCount and NWDSGetClassItem, or
// skipped by the next NWDSGetClassDef.
NdsStatus NWDSGetClassDef(NdsContext context, NdsBuffer* result, char* name, NdsClassInfo* info);

// Sets *count to the number of names in the current class's next item list;
// kOutOfOrder before a class or before the last list's names are read,
// kBufferExhausted past the fifth list. On failure *count is as it was.
NdsStatus NWDSGetClassItemCount(NdsContext context, NdsBuffer* result, std::uint32_t* count);

// Takes the next name of the current item list into name (at least
// kNdsNameSize bytes), as NWDSGetAttrDef; kBufferExhausted past the list's last, kOutOfOrder
// before its count. On failure name is as it was and the next get takes the
// same name.
NdsStatus NWDSGetClassItem(NdsContext context, NdsBuffer* result, char* name);

// Ends a live iteration; kInvalidIteration for -1, kUnknownIteration for a
// handle that is not live. operation is the verb of the read that opened it.
NdsStatus NWDSCloseIteration(NdsContext context, NdsIteration iteration, std::uint32_t operation);

// ---------------------------------------------------------------------------
// Schema changes. Each is committed to the tree before the call returns; a
// refused change leaves the tree as it was. Each also gives kBadContext,
// kBadArgument (a null or empty name, null information), kStoreUnreadable
// (the tree cannot be written, or another program changed its schema since
// it was read: run again), and any status of the tree's own refusal.

// Defines a new attribute. kNoAccess, kDuplicateDefinition, kUnknownSyntax,
// kBadIdentifier, kNameTooLong, kNotInCodePage, kBadName.
NdsStatus NWDSDefineAttr(NdsContext context, const char* name, const NdsAttrInfo* info);

// Defines a new class with the five item groups of items (verb 14). As
// NWDSDefineAttr, and kMissingClass, kMissingAttribute, kBadItemGroups, and
// kDefinitionTooLarge when the class could not be read back whole into an
// empty buffer of kNdsBufferSize bytes (a tree holding it could not be archived).
NdsStatus NWDSDefineClass(NdsContext context, const char* name, const NdsClassInfo* info,
                          NdsBuffer* items);

// Adds the optional attributes named in attrs (verb 16) to class className.
// kNoAccess, kNoSuchClass, kMissingAttribute, kAlreadyOptional, and
// kDefinitionTooLarge when the class would grow past what one buffer of
// kNdsBufferSize bytes can hand back.
NdsStatus NWDSModifyClassDef(NdsContext context, const char* className, NdsBuffer* attrs);

// ---------------------------------------------------------------------------
// Calls of this client's own

// Takes the oldest line the client has for the operator into *line and
// returns true; false when it has none (or line is null). Each line explains
// the call that failed just before it (why the tree cannot be used, a
// directory's reason for a refused read or change, the advice that goes with
// it) or tells something the client met on the way (a password file others
// may read). Every call that fails in the directory leaves its reason; a call
// that succeeds leaves none, so a caller that takes the lines right after
// each failed call prints each reason after the failure it explains.
bool NdsNextNotice(std::string* line);

// Returns 0 when attrName, in the tree now or defined by this run before,
// could be added to className's optional attributes by NWDSModifyClassDef
// where the tree keeps them; otherwise the status that call would give for
// where they stand (kNotPlaceable: an LDAP server not prepared for it), its
// reason a notice. A class or attribute the tree lacks gives 0, as does one
// the class has already: the restore meets those as it goes. Changes nothing,
// and no fault plan or trace sees it: a restore asks before its first change
// so that it never stops half done for a reason it could have known.
NdsStatus NdsCheckOptional(NdsContext context, const char* className, const char* attrName);

// One refusal a check-only call found: the status the checked call gives
// for it, the name it concerns in the code page (empty: the definition as a
// whole), and why, one line in the code page with control bytes escaped.
struct NdsCulprit {
  NdsStatus status = 0;
  std::string name;
  std::string reason;
};

// Check-only forms of NWDSDefineAttr, NWDSDefineClass and
// NWDSModifyClassDef (one optional attribute): each runs the client's own
// checks of that call over the schema the run sees now (a dry run's changes
// included), as if the identity held the Write right, and then, when those
// pass, the directory's checks of the change before it would write it (an
// LDAP server's, from what it publishes: its names and OIDs, matching rules,
// syntaxes, super types, room, the load order; such a culprit's name is
// empty), and changes nothing: no request that writes reaches the directory,
// and no fault plan or trace sees it. Unlike the call, it goes on past the first
// refusal: *culprits gets one entry for each, in the order the call checks
// them, including the name checks that the buffer calls before it make
// (NWDSPutClassName, NWDSPutClassItem, NWDSPutAttrName). Returns 0, *culprits
// empty, when every check passes (the directory may still refuse the change
// when it is made); otherwise the first culprit's status. items holds the
// five item lists in ItemList order (kBadItemGroups for another count).
// kBadContext, kBadArgument for a null culprits or info; on such a failure
// *culprits is as it was.
NdsStatus NdsCheckDefineAttr(NdsContext context, const char* name, const NdsAttrInfo* info,
                             std::vector<NdsCulprit>* culprits);
NdsStatus NdsCheckDefineClass(NdsContext context, const char* name, const NdsClassInfo* info,
                              const std::vector<std::vector<std::string>>& items,
                              std::vector<NdsCulprit>* culprits);
NdsStatus NdsCheckModifyClass(NdsContext context, const char* className, const char* attrName,
                              std::vector<NdsCulprit>* culprits);

// Sets *leave true when the archive whose served texts were offered comes
// from a directory of another kind than the tree's (each kind ships base
// classes of its own) and the archive's optional attribute attrName of its
// base class className is that directory's own: an attribute the archive
// counts as base, or any attribute of a class the tree lacks. The restore
// leaves those alone and adds to a base class only the archive's extensions.
// Sets it false for a tree that keeps no texts and where both kinds are one.
// Returns 0, or kBadContext, kBadArgument for a null leave, kNotInCodePage;
// changes nothing, and no fault plan or trace sees it.
NdsStatus NdsOtherKindsBase(NdsContext context, const char* className, const char* attrName,
                            bool* leave);

// Returns 0 when the client tells base from extension for every definition
// the schema reads hand out; kPartialView, its reason a notice naming the
// access the identity lacks, when some count as base only because the
// identity cannot see where the tree keeps them (an LDAP server's schema
// entry it may not read). An archive or a comparison of such a view would
// take extensions for base. A tree store gives 0. kBadContext for a context
// that is not live. Changes nothing, and no fault plan or trace sees it.
NdsStatus NdsCheckWholeSchema(NdsContext context);

// Returns 0 when the tree loads as a whole when its server starts: every
// value of an LDAP server's cn=schema,cn=config names only what loads before
// it, walked in load order as slapd walks it at start (after a dry run's
// changes: as they would leave it). kWouldNotLoad, with a notice for each
// value that names what loads after it (its entry, the value, what it
// names), otherwise; a status of the server's refusal of the read. A tree
// store gives 0. kBadContext for a context that is not live. Changes
// nothing, and no fault plan or trace sees it.
NdsStatus NdsCheckLoadOrder(NdsContext context);

// Asks, before a restore's first change, whether every replica the
// workstation names (an LDAP server's NDS_LDAP_REPLICAS) can be waited for:
// a consumer of the tree's cn=config that the wait's identity may read (on
// 389 Directory Server: another 389 server). Returns 0 when each is, or
// cannot be reached now (the wait asks it again), or none is named, or the
// tree is a tree store; kUnfitReplica when one is not a consumer of the
// tree, is the tree's server itself or refuses the wait's bind, or when the
// tree does not replicate cn=config (389: supplies no replicated suffix the
// identity can see), a notice naming each. Changes nothing, in a dry run too.
NdsStatus NdsCheckReplicas(NdsContext context);

// Waits, after a restore's last change, until every replica the workstation
// names holds every change of the tree, within the client's time limit,
// asking one that cannot be reached again until then. On 389 Directory
// Server it first makes the replicated change that sends the schema (the
// tree's keep-alive entry), and a replica holds the changes when it serves
// every definition the run changed; a run that changed none waits for
// nothing. Returns 0 when each has caught up (or none is named, or the tree
// is a tree store), kReplicasBehind when one has not; a notice for each
// replica says which.
NdsStatus NdsWaitForReplicas(NdsContext context);

// From this call on, the process's schema changes (NWDSDefineAttr,
// NWDSDefineClass, NWDSModifyClassDef) are checked by the client and the
// directory as real ones and give the same statuses and notices, and are
// then kept in memory only: the tree is never written, and its stored fault
// rules are not applied. One check is left out: a change is checked as if
// the logged-in identity held the Write right on [Root] (kNoAccess is not
// given for its lack; NWDSGetEffectiveRights still tells the rights as they
// are), so that a preview by a reader shows what a writer's run would do.
// Reads and NdsCheckOptional see the changes made so far;
// NdsWaitForReplicas returns 0 at once. Meant to be called before the
// first call, it works at any time before the first change; returns 0, or
// kOutOfOrder, changing nothing, once a change has been written. A dry run
// (schdiff) runs the restore's own stages so.
NdsStatus NdsKeepChangesInMemory(void);

// A dry run inside a run that changes the tree: from NdsBeginDryRun on, every
// schema change is checked by the client and the directory as a real one,
// with the same statuses and notices, and kept in memory only, as under
// NdsKeepChangesInMemory (the directory is asked nothing it would not be
// asked for the real change, and no stored fault rule applies); reads and
// NdsCheckOptional see those changes. NdsEndDryRun forgets them all: the
// client's schema and the tree are as they were at NdsBeginDryRun, and
// changes are written again. The calls in between are a trial, not the
// program's own: none is traced, counted for NDS_KILL_AT or by the fault
// plan, and the buffers and iterations they number are numbered again after
// it (when it released them all). A restore runs its stages so before its
// first change, and changes nothing when they would fail.
// Both return 0; NdsBeginDryRun kOutOfOrder, changing nothing, under
// NdsKeepChangesInMemory or within a dry run; NdsEndDryRun kOutOfOrder
// outside one.
NdsStatus NdsBeginDryRun(void);
NdsStatus NdsEndDryRun(void);
// What a served text is: a definition, or what a schema entry of an LDAP
// server holds beside its definitions.
enum class NdsServedKind {
  kAttribute,
  kClass,
  kSyntax,       // an LDAP syntax a schema entry defines; name is its OID
  kMacro,        // an OID macro (olcObjectIdentifier); name is the macro's, text the value
  kContentRule,  // a DIT content rule; name is its OID
};

// One definition as the directory itself serves it, in its own text.
struct NdsServedText {
  NdsServedKind kind = NdsServedKind::kAttribute;
  std::string name;   // the name the schema reads give it, in the code page
  std::string text;   // the directory's own value, byte for byte
  std::string entry;  // the schema entry that holds it, without its {n}; empty: built in
};

// Fills *texts with every definition of the tree as the directory serves it
// (an LDAP server's cn=Subschema values), and for an LDAP server what its
// schema entries hold beside them: the definitions built in first, then
// each schema entry's in load order (its macros, syntaxes, attribute types,
// classes and DIT content rules, each in the entry's order); empty for a
// tree that keeps no such text (a tree store).
// kBadContext, kBadArgument for a null texts, kNotInCodePage for a name the
// code page cannot hold; on failure *texts is as it was.
NdsStatus NdsReadServedTexts(NdsContext context, std::vector<NdsServedText>* texts);

// Hands the client the text an archive's directory served for the definition
// of one of the archive's lines (name and info as the line gives them; for a
// class, its five item lists in the archive's order of lists), to be written
// as it stands when NWDSDefineAttr or NWDSDefineClass makes that definition.
// Returns 0 (a tree that keeps no texts of its own ignores it), or
// kBadServedText, its reason a notice, when the text is no definition or
// says other than the line in a field both carry (an archive edited by
// hand); a name the code page cannot hold as NWDSDefineClass gives it.
// Changes nothing.
NdsStatus NdsOfferServedAttr(NdsContext context, const char* name, const NdsAttrInfo* info,
                             const std::string& text);
NdsStatus NdsOfferServedClass(NdsContext context, const char* name, const NdsClassInfo* info,
                              const std::vector<std::vector<std::string>>& items,
                              const std::string& text);
// The same for an LDAP syntax that the archive's server had from a schema
// entry: made, before the first attribute that may use it, when the tree lacks it.
NdsStatus NdsOfferServedSyntax(NdsContext context, const std::string& oid, const std::string& text);
// Tells the client that the texts offered from now on, up to the next call,
// were held by the archive's directory in its schema entry entryName (its
// name there, without {n}), in the order offered. Returns 0 (a tree that
// keeps no texts of its own ignores it). Changes nothing.
NdsStatus NdsOfferServedEntry(NdsContext context, const std::string& entryName);
// An OID macro of that entry (name, and its value as the entry held it) and
// a DIT content rule of it (its OID and served text), to make with the
// entry's definitions. Returns 0, or kBadServedText, its reason a notice,
// when the text is none of its kind or names another name or OID.
NdsStatus NdsOfferServedMacro(NdsContext context, const std::string& name, const std::string& text);
NdsStatus NdsOfferServedContentRule(NdsContext context, const std::string& oid,
                                    const std::string& text);
