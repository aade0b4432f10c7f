// Results of the package archive reader.
#pragma once

namespace zpkzip {

enum ZipResult {
  ZIP_OK = 0,
  ZIP_ERROR = -1,         // no end record, a read, the inflater or a folder failed
  ZIP_TRUNCATED = -2,     // the data ended before the member was complete
  ZIP_SEEK_ERROR = -3,    // a seek failed or the file size could not be read
  ZIP_CREATE_ERROR = -4,  // a target file (or temporary source) could not be opened
  ZIP_OUT_OF_MEMORY = -5,
  ZIP_CRC_ERROR = -6,
  ZIP_BAD_FORMAT = -7,    // signature, multi-disk, header mismatch, method, sizes
  ZIP_BAD_ARGUMENT = -8,  // no output, a folder to a file, a name outside the folder
  ZIP_OPEN_ERROR = -9,
};

}  // namespace zpkzip
