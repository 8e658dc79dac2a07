// Streams made to be hard for a parallel decode: many small blocks, matches
// that reach exactly 32 KiB back across every chunk start, real block headers
// inside stored data, and gzip members in a row.
#pragma once

#include <cstdint>

#include "tests/api/api_support.h"

namespace parallel_test {

using api_test::Bytes;

// zlib's deflate of data in the format with a Z_SYNC_FLUSH after every
// `every` input bytes: a block (and an empty stored block) each time.
Bytes sync_flushed(const Bytes& data, tarrow_format f, std::size_t every);

// Hand-built dynamic blocks of about `block_bytes` output each: 32 KiB of
// random literals, then literals among many 258-byte matches at distance
// 32,768, so that every chunk begins with copies from the far end of the
// window it does not know. data receives the decoded bytes.
Bytes far_matches(std::size_t size, std::size_t block_bytes, Bytes& data);

// `members` gzip members of data's pieces in a row, the pieces' sizes from 0
// up to 64 KiB (some empty), with levels and headers that vary. starts, when
// given, receives each member's offset.
Bytes gzip_members(const Bytes& data, int members, std::vector<std::size_t>* starts = nullptr);

}  // namespace parallel_test
