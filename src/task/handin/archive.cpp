/*
 * Packs scanned project files into ZIP bytes and turns such bytes back into checked text files.
 * Packing takes the paths from the scan but the contents from the disk as it is now, so sizes are
 * checked again here. Reading back relies on nothing from the packing side but the root name:
 * entry names, declared sizes and encoding are checked from the bytes. list_archive_files then
 * reduces the files to the path, size and digest that records and comparisons use.
 */
#include "task/handin/archive.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "files/relative_path.hpp"
#include "util/sha256.hpp"
#include "util/unicode.hpp"
#include "zip/zip.hpp"

namespace varnex::task::handin {
namespace {

std::string joined_problems(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& problem : problems) {
    if (!out.empty()) out.push_back(' ');
    out += problem;
  }
  return out;
}

AppError unreadable_archive(const AppError& reader_error) {
  return AppError::integrity(fmt::format("the frozen archive cannot be read: {}", reader_error.text()));
}

}  // namespace

Result<std::string> pack_project_archive(const std::filesystem::path& folder, const ProjectFolderScan& scan,
                                         const Clock& clock) {
  // Checked before the folder is opened, so a scan's problems are reported ahead of a missing
  // folder.
  if (!scan.problems.empty()) return fail(AppError::execution(joined_problems(scan.problems)));
  auto project = open_project_folder(folder, kMissingProjectFolder);
  if (!project) return fail(project.error());
  return pack_project_archive_at(project->get(), scan, clock);
}

Result<std::string> pack_project_archive_at(int project_fd, const ProjectFolderScan& scan, const Clock& clock,
                                            const ProjectStepHook& before_step) {
  if (!scan.problems.empty()) return fail(AppError::execution(joined_problems(scan.problems)));
  zip::Writer writer(zip::WriterOptions{.time = zip::DosDateTime::from_utc(clock.now()),
                                        .utf8_flag = zip::Utf8Flag::Always});
  for (const auto& file : scan.included) {
    if (before_step) before_step(file.path);
    auto bytes = read_project_file(project_fd, file.path, kMaxFileBytes);
    if (!bytes) return fail(bytes.error());
    // The file may have grown since the scan; one of exactly kMaxFileBytes still passes.
    if (bytes->size() > kMaxFileBytes) {
      return fail(AppError::execution(
          fmt::format("{} grew past 1 MB while packaging. Check the project again.", file.path)));
    }
    const std::string name = fmt::format("{}/{}", scan.root, file.path);
    if (auto added = writer.add(name, *bytes, zip::WriteMethod::Deflate); !added) {
      return fail(AppError::io(fmt::format("could not add {} to the archive: {}", file.path, added.error().text())));
    }
  }
  auto archive = writer.finish();
  if (!archive) return fail(AppError::io(fmt::format("could not finish the archive: {}", archive.error().text())));
  // The limit counts compressed data plus ZIP headers, so the size is known only once the archive
  // is finished.
  if (archive->size() > kMaxArchiveBytes) {
    return fail(AppError::execution(
        "The archive is larger than 5 MB. Leave out virtual environments, caches and build output."));
  }
  return std::move(*archive);
}

Result<std::vector<ArchiveTextFile>> read_frozen_archive(std::string_view bytes, std::string_view root) {
  auto archive = zip::Archive::open(bytes);
  if (!archive) return fail(unreadable_archive(archive.error()));
  // The slash closes the folder name: with root app, app/a.txt passes and app2/a.txt does not.
  const std::string prefix = std::string(root) + "/";
  std::vector<ArchiveTextFile> files;
  std::set<std::string, std::less<>> seen;
  for (std::size_t i = 0; i < archive->entry_count(); ++i) {
    auto reader = archive->open_entry(i);
    if (!reader) return fail(unreadable_archive(reader.error()));
    const zip::EntryInfo& entry = archive->entry(i);
    if (entry.name.ends_with('/') || entry.name.ends_with('\\')) continue;
    if (!entry.name.starts_with(prefix)) {
      return fail(AppError::integrity(fmt::format("{} is outside the project folder", entry.name)));
    }
    // A name equal to the prefix ends in a slash and was skipped above, so `rest` is not empty
    // here.
    std::string rest = entry.name.substr(prefix.size());
    if (!split_safe_relative_path(rest) || seen.contains(rest)) {
      return fail(AppError::integrity(fmt::format("{} is not a valid file name in the archive", rest)));
    }
    // Checked before inflating, so at most kMaxFileBytes + 1 bytes are asked of an entry, and the
    // + 1 below cannot overflow.
    if (entry.uncompressed_size > kMaxFileBytes) {
      return fail(AppError::integrity(fmt::format("{} is larger than 1 MB", rest)));
    }
    // One byte past the declared size is enough to tell an entry that
    // inflates beyond what it declares; the data is never read further.
    auto content = reader->read_up_to(static_cast<std::size_t>(entry.uncompressed_size) + 1);
    if (!content) return fail(content.error());
    // For a declared size of 10, up to 11 bytes are read: 11 means the data runs on, 9 that it
    // ends early, and both fail.
    if (content->size() != entry.uncompressed_size) {
      return fail(AppError::io(fmt::format("{} does not hold the size its archive entry declares", rest)));
    }
    if (!is_valid_utf8(*content)) {
      return fail(AppError::execution(fmt::format(
          "{} is not a text file. Work samples accept text files only; remove it or move it out of the project "
          "folder.",
          rest)));
    }
    // The copy into `seen` has to come before the move, which takes the text out of `rest`.
    seen.insert(rest);
    files.push_back({std::move(rest), std::move(*content)});
  }
  // Folder entries do not count, so an archive of folders alone ends here too.
  if (files.empty()) return fail(AppError::execution("the project folder has no files to submit"));
  return files;
}

std::vector<FrozenFile> list_archive_files(const std::vector<ArchiveTextFile>& files) {
  std::vector<FrozenFile> out;
  out.reserve(files.size());
  for (const auto& file : files) out.push_back({file.path, file.text.size(), sha256_hex(file.text)});
  // Paths compare byte by byte, so B.txt comes before a.txt.
  std::stable_sort(out.begin(), out.end(), [](const FrozenFile& a, const FrozenFile& b) { return a.path < b.path; });
  return out;
}

}  // namespace varnex::task::handin
