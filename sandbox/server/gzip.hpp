// gzip encoding of response bodies (Content-Encoding: gzip).
#pragma once

#include <string>
#include <string_view>

namespace brevanta::sandbox {

// One gzip member holding `data`.
std::string gzipCompress(std::string_view data);

}  // namespace brevanta::sandbox
