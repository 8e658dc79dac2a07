// The streaming decode's formats and statuses in the library's public terms,
// for every caller that answers with a tarrow_status.
#pragma once

#include "include/tarrow.h"
#include "inflate/formats/stream_wrappers.h"

namespace tarrow {

inline StreamFormat stream_format(tarrow_format format) {
  if (format == TARROW_ZLIB) return StreamFormat::kZlib;
  if (format == TARROW_GZIP) return StreamFormat::kGzip;
  return StreamFormat::kRaw;
}

inline tarrow_status public_status(StreamStatus s) {
  switch (s) {
    case StreamStatus::kOk:
      return TARROW_OK;
    case StreamStatus::kMore:
      return TARROW_MORE;
    case StreamStatus::kBadChecksum:
      return TARROW_BAD_CHECKSUM;
    case StreamStatus::kNeedDictionary:
      return TARROW_NEED_DICTIONARY;
    case StreamStatus::kNoMemory:
      return TARROW_NO_MEMORY;
    case StreamStatus::kBadData:
      break;
  }
  return TARROW_BAD_DATA;
}

}  // namespace tarrow
