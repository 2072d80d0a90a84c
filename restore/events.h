// What the restore stages do with each definition of the file, told as it
// happens. schrest needs only its lines; schdiff builds its plan from these,
// so that what it predicts is what the stages do.
#pragma once

#include <cstddef>
#include <string_view>

enum class Outcome {
  kSkippedBase,      // a base definition: left alone
  kSkippedExisting,  // the tree has one of that name (or this run made it)
  kRestored,         // defined, or the optional attribute added
  kDeferred,         // a class whose prerequisites the tree lacks yet
  kFailed,           // the step failed; the run stops here
};

// Lines are counted from 0 in each section of the file, in file order.
class RestoreEvents {
 public:
  virtual ~RestoreEvents() = default;
  virtual void Attr(std::size_t /*line*/, Outcome /*outcome*/) {}
  // pass from 1; the later passes go over the deferred classes only.
  virtual void Class(std::size_t /*line*/, int /*pass*/, Outcome /*outcome*/) {}
  // An optional attribute the file lists for the base class of a class line:
  // kRestored, or kFailed (by the check before the first change, too).
  virtual void Optional(std::size_t /*line*/, std::string_view /*attr*/, Outcome /*outcome*/) {}
  // The tree's definition of that base class could not be read.
  virtual void BaseClassUnread(std::size_t /*line*/) {}
  // The next line is a stage's header, which says nothing of a step.
  virtual void StageHeader() {}
  // The rights check found the Write right missing, and the run goes on as
  // if it held (a preview's: RestoreRun::planWithoutWriteRight).
  virtual void WriteRightMissing() {}
};
