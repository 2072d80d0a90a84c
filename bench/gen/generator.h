// Generated schemas for the benchmarks: a large tree (base and extended
// definitions mixed and shuffled), its base part alone, its extensions alone,
// and a worst-case chain of extended classes.
#pragma once

#include <cstdint>

#include "bench/gen/schema_model.h"

namespace bench {

struct TreeSchemas {
  GenSchema full;        // every definition, base and extended, shuffled
  GenSchema basePart;    // the base definitions only, in generation order
  GenSchema extensions;  // the extended definitions only, shuffled
};

// Makes about `definitions` definitions in all, seeded by `seed`. The base
// part is a copy of `baseSchema` plus generated base definitions, so that it
// is about a fifth of the whole; the rest are extensions whose super and
// containment classes form chains, often pointing at classes later in the file.
TreeSchemas GenerateTree(const GenSchema& baseSchema, std::uint32_t definitions,
                         std::uint64_t seed);

// `classes` extended classes, each one's super class the next class in the
// file; the last one's super class is a class of baseSchema.
GenSchema GenerateChain(const GenSchema& baseSchema, std::uint32_t classes, std::uint64_t seed);

}  // namespace bench
