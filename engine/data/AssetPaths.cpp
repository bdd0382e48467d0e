/*
 * Picks the assets folder, remembers the choice, and reads text files below it by checked relative
 * names. Root() runs Search() when the remembered answer is marked stale; SetOverride() and
 * Refresh() only mark it stale, so the search itself waits for the next Root(). ReadText() goes
 * through Resolve(), which turns a refused name into an empty path.
 */
#include "engine/data/AssetPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "engine/core/Log.h"

#ifndef ZEMBROLT_SOURCE_ASSETS
#define ZEMBROLT_SOURCE_ASSETS ""
#endif

namespace zb {
namespace fs = std::filesystem;

namespace {

struct State {
  fs::path override;
  fs::path cached;
  bool found = false;
};

State& GetState() {
  static State s;
  return s;
}

bool IsDir(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

fs::path ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

fs::path Search() {
  State& s = GetState();
  // Taken as given, without an IsDir() check, so a mistyped folder shows up as failed reads
  // instead of a quiet fallback to other assets.
  if (!s.override.empty()) return s.override;
  // An empty variable counts as unset and gives no warning.
  if (const char* env = std::getenv("ZEMBROLT_ASSETS"); env && *env) {
    if (IsDir(env)) return fs::path(env);
    Log::Warning("ZEMBROLT_ASSETS={} is not a folder; searching elsewhere", env);
  }
  fs::path dir = ExecutableDir();
  // Step 0 is the executable's own folder: for /a/b/c/d/e/game the loop tries /a/b/c/d/e first and
  // /a last.
  for (int up = 0; up <= 4 && !dir.empty(); ++up) {
    if (IsDir(dir / "assets")) return dir / "assets";
    // A filesystem root is its own parent, so climbing further would test the same folder again.
    if (dir == dir.parent_path()) break;
    dir = dir.parent_path();
  }
  return fs::path(ZEMBROLT_SOURCE_ASSETS);
}

}  // namespace

void AssetPaths::SetOverride(const fs::path& dir) {
  State& s = GetState();
  s.override = dir;
  s.found = false;
}

fs::path AssetPaths::Root() {
  State& s = GetState();
  if (!s.found) {
    s.cached = Search();
    s.found = true;
  }
  return s.cached;
}

void AssetPaths::Refresh() { GetState().found = false; }

bool AssetPaths::IsSafeRelative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  for (char ch : rel)
    if (ch == '\\' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return false;
  size_t start = 0;
  // The <= lets a trailing slash be seen: for "a/" start becomes 2, the size, and the empty last
  // part is refused.
  while (start <= rel.size()) {
    size_t slash = rel.find('/', start);
    std::string_view part = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

std::string AssetPaths::Quote(std::string_view name) {
  static const char* kHex = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : name) {
    auto u = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (u < 0x20 || u == 0x7f) {
      // A newline, 0x0a, comes out as \x0a: the high four bits pick '0' and the low four pick 'a'.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

fs::path AssetPaths::Resolve(const fs::path& root, std::string_view relative) {
  if (!IsSafeRelative(relative)) return {};
  return root / fs::path(std::string(relative));
}

bool AssetPaths::ReadText(const fs::path& root, std::string_view relative, std::string& out, std::string& error) {
  fs::path p = Resolve(root, relative);
  if (p.empty()) {
    error = "unsafe asset path " + Quote(relative) + " (must stay inside the assets folder)";
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) {
    error = "cannot open " + p.string() + " (no such file)";
    return false;
  }
  auto size = fs::file_size(p, ec);
  if (ec || size > kMaxTextBytes) {
    error = "cannot read " + p.string() + (ec ? " (" + ec.message() + ")" : " (file too large)");
    return false;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    error = "cannot open " + p.string();
    return false;
  }
  out.assign(static_cast<size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(size));
  // Keeps only the bytes that were read, in case the file shrank after its size was taken.
  out.resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) {
    error = "cannot read " + p.string();
    return false;
  }
  return true;
}

}  // namespace zb
