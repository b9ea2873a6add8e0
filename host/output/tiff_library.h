// The libtiff calls of the TIFF writer. On Linux the library is loaded when
// the first TIFF is written, so that a run that writes other formats does not
// load it and the six libraries it needs in turn; Windows links it in.
#pragma once

#include <tiffio.h>

#include <string>

namespace host::output {

struct TiffCalls {
  decltype(&TIFFClientOpenExt) clientOpenExt;
  decltype(&TIFFClose) close;
  decltype(&TIFFCreateDirectory) createDirectory;
  decltype(&TIFFCreateEXIFDirectory) createExifDirectory;
  decltype(&TIFFFlush) flush;
  decltype(&TIFFFreeDirectory) freeDirectory;
  decltype(&TIFFOpenOptionsAlloc) openOptionsAlloc;
  decltype(&TIFFOpenOptionsFree) openOptionsFree;
  decltype(&TIFFOpenOptionsSetErrorHandlerExtR) setErrorHandler;
  decltype(&TIFFOpenOptionsSetWarningHandlerExtR) setWarningHandler;
  decltype(&TIFFSetField) setField;
  decltype(&TIFFWriteCustomDirectory) writeCustomDirectory;
  decltype(&TIFFWriteRawStrip) writeRawStrip;
};

// The calls, the library loaded on the first call of the process (and kept);
// null, with the reason in `reason`, when it cannot be loaded.
const TiffCalls* tiffCalls(std::string& reason);

}  // namespace host::output
