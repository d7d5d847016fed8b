// The upload request's body, byte for byte.
#include "project_upload/project_upload.hpp"
#include "util/uuid.hpp"

namespace varnex::project_upload {

std::string new_upload_boundary() {
  std::string hex = random_uuid_v4();
  std::erase(hex, '-');
  return "varnex-" + hex;
}

std::string build_multipart_body(std::string_view boundary, std::string_view package,
                                 const std::vector<UploadTextPart>& parts, std::string_view file_name) {
  constexpr std::string_view crlf = "\r\n";
  std::string body;
  body.reserve(package.size() + 4096);
  // Nothing is quoted or escaped: the form names are fixed, the file name is
  // a name key and the values go in raw.
  auto open_part = [&](std::string_view disposition, std::string_view content_type) {
    body.append("--").append(boundary).append(crlf);
    body.append("Content-Disposition: form-data; ").append(disposition).append(crlf);
    body.append("Content-Type: ").append(content_type).append(crlf);
    body.append(crlf);
  };
  open_part(std::string("name=\"file\"; filename=\"").append(file_name).append("\""), "application/zip");
  body.append(package).append(crlf);
  for (const auto& part : parts) {
    open_part(std::string("name=\"").append(part.name).append("\""), "text/plain; charset=utf-8");
    body.append(part.value).append(crlf);
  }
  body.append("--").append(boundary).append("--").append(crlf);
  return body;
}

}  // namespace varnex::project_upload
