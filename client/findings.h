// What the client's checks of a change found. A change stops at its first
// refusal; a check-only call (NdsCheckDefineAttr and its kin) runs every
// check and keeps each refusal with its reason, for a preview to show.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/nwclient.h"

namespace nds {

class CodePage;  // client/codepage.h

class Findings {
 public:
  // every: where a check-only call keeps each refusal; null: a change's
  // checks, which need the first status alone.
  explicit Findings(std::vector<NdsCulprit>* every = nullptr) : every_(every) {}

  // Records a refusal of name (in the code page; empty: the definition).
  // makeReason() is called only when the refusal is kept.
  template <typename MakeReason>
  void Add(NdsStatus status, std::string_view name, MakeReason&& makeReason) {
    if (first_ == kNdsOk) first_ = status;
    if (every_ != nullptr) {
      every_->push_back({status, std::string(name), Printable(makeReason())});
    }
  }

  // Whether the checks end here: a change's, after its first refusal.
  bool stopped() const { return every_ == nullptr && first_ != kNdsOk; }
  NdsStatus first() const { return first_; }

 private:
  static std::string Printable(const std::string& reason);

  std::vector<NdsCulprit>* every_;
  NdsStatus first_ = kNdsOk;
};

// utf8 in codePage where it can hold it (UTF-8 otherwise, or without one).
std::string InCodePage(const CodePage* codePage, std::string_view utf8);

// A name between < and >, as reasons quote them.
std::string Quoted(std::string_view name);

// Why a name (as the caller passed it, in the code page) cannot pass into
// the tree, for the status NameIn (client/names.h) refused it with.
std::string NameRefusal(NdsStatus status, std::string_view name);

}  // namespace nds
