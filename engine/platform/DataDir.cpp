/*
 * Finds a usable data folder by trying candidates in a fixed order and creating the one it settles
 * on. A non-empty override is final: if it fails, the result is empty and no other place is tried.
 * Otherwise SDL's folder comes first, and the environment variables serve when SDL gives none or
 * its folder cannot be used.
 */
#include "engine/platform/DataDir.h"

#include <SDL.h>

#include <cstdlib>
#include <system_error>

#include "engine/core/Log.h"

namespace zb {
namespace {

bool EnsureDir(const std::filesystem::path& dir, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  // Reuses ec, so a failed query supplies its own message; with ec clear, the path is simply not a
  // folder.
  if (!ec && std::filesystem::is_directory(dir, ec)) return true;
  error = ec ? ec.message() : "not a folder";
  return false;
}

}  // namespace

std::filesystem::path ResolveDataDir(const std::string& overrideDir) {
  std::string error;
  if (!overrideDir.empty()) {
    std::filesystem::path dir(overrideDir);
    if (EnsureDir(dir, error)) return dir;
    Log::Error("Data folder \"{}\" cannot be used ({}).", overrideDir, error);
    return {};
  }
  // On Linux SDL uses $XDG_DATA_HOME (or ~/.local/share) + "/zembrolt/zembrolt" and creates it.
  if (char* pref = SDL_GetPrefPath("zembrolt", "zembrolt")) {
    std::string text(pref);
    SDL_free(pref);
    while (text.size() > 1 && text.back() == '/') text.pop_back();  // SDL ends it with '/'
    std::filesystem::path dir(text);
    if (EnsureDir(dir, error)) return dir;
  }
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is skipped: with "data" there and HOME=/home/u, base becomes
  // /home/u/.local/share.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::filesystem::path(home) / ".local" / "share";
  if (base.empty()) {
    Log::Error("No data folder: neither XDG_DATA_HOME nor HOME is set.");
    return {};
  }
  std::filesystem::path dir = base / "zembrolt" / "zembrolt";  // the folder SDL would use
  if (EnsureDir(dir, error)) return dir;
  Log::Error("Data folder \"{}\" cannot be used ({}).", dir.string(), error);
  return {};
}

}  // namespace zb
