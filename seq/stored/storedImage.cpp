// The descriptor of the built-in image. Its bytes are generated at build
// time (see CMakeLists.txt in this folder) into a constant array.
#include "seq/stored/storedImageKey.h"
#include "seq/storedImage.h"

// Defined in the generated storedImageBytes.cpp.
extern const std::uint8_t kStoredImageBytes[stored_image::kByteCount];

const StoredImage& builtInImage() {
    static const StoredImage image{stored_image::kFirstAddress, stored_image::kLastAddress, kStoredImageBytes};
    return image;
}
