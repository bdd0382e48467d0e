/*
 * Turns controller JSON into AnimatorController objects and caches them by name. Load checks the
 * cache, reads the file and hands its text to Parse, which walks the document with one Reader per
 * JSON object. Those Readers share a single error string: while it is empty parsing goes on, and
 * the first message ends it. One mutex guards the cache, including its record of failed names. A
 * new root applies only to names not yet cached, so ClearCache is needed for earlier ones to be
 * read again.
 */
#include "engine/anim/AnimatorController.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/data/AssetPaths.h"

namespace zb {
namespace {

using nlohmann::json;

// Once Load returns, a name is in at most one of the two collections.
struct Cache {
  std::mutex mutex;
  std::filesystem::path root;  ///< empty: the assets folder's anim/
  std::map<std::string, std::shared_ptr<const AnimatorController>, std::less<>> loaded;
  std::set<std::string, std::less<>> failed;
};
Cache& TheCache() {
  static Cache c;
  return c;
}

/// Reads JSON objects strictly: every key must be known, so a typo in a
/// controller is an error rather than a silently missing animation.
class Reader {
 public:
  // Keeps references to the JSON and the error string, so both must outlive the Reader. The
  // `where` text prefixes its messages.
  Reader(const json& j, std::string where, std::string& error) : m_j(j), m_where(std::move(where)), m_error(error) {
    if (!j.is_object()) Fail("expected an object");
  }
  bool ok() const { return m_error.empty(); }
  void Fail(const std::string& what) {
    // The first error wins, so later failures that follow from it can't hide the cause.
    if (m_error.empty()) m_error = m_where + ": " + what;
  }
  // Marks the key as known even when it is absent, which is why RejectUnknown has to come after
  // all reads. The checks matter because indexing a const JSON object with a missing key is
  // undefined.
  const json* Get(const char* key) {
    m_known.insert(key);
    if (!m_j.is_object() || !m_j.contains(key)) return nullptr;
    return &m_j[key];
  }
  // An absent key leaves `out` at its default; this holds for Bool and String too. The message
  // gives the range only when the caller narrowed it: a duration of 0 reports "must be a number
  // from 0.01 to 60".
  void Number(const char* key, float& out, float lo = -1e9f, float hi = 1e9f) {
    if (const json* v = Get(key)) {
      if (!v->is_number() || !std::isfinite(v->get<double>()) || v->get<double>() < lo || v->get<double>() > hi)
        Fail(std::string("\"") + key + "\" must be a number" +
             (lo > -1e9f ? " from " + Fmt(lo) + (hi < 1e9f ? " to " + Fmt(hi) : "") : ""));
      else
        out = v->get<float>();
    }
  }
  void Bool(const char* key, bool& out) {
    if (const json* v = Get(key)) {
      if (!v->is_boolean())
        Fail(std::string("\"") + key + "\" must be true or false");
      else
        out = v->get<bool>();
    }
  }
  void String(const char* key, std::string& out) {
    if (const json* v = Get(key)) {
      if (!v->is_string())
        Fail(std::string("\"") + key + "\" must be a string");
      else
        out = v->get<std::string>();
    }
  }
  void RejectUnknown() {
    if (!m_j.is_object()) return;
    for (auto it = m_j.begin(); it != m_j.end(); ++it)
      if (!m_known.count(it.key())) return Fail("unknown key \"" + it.key() + "\"");
  }

 private:
  // A stream prints 0.01 where std::to_string would print 0.010000.
  static std::string Fmt(float f) {
    std::ostringstream s;
    s << f;
    return s.str();
  }
  const json& m_j;
  std::string m_where;
  std::string& m_error;
  std::set<std::string> m_known;
};

// Leaves `p` untouched when the name is unknown.
bool ParseProperty(const std::string& s, AnimProperty& p) {
  static const std::map<std::string, AnimProperty> names = {
      {"position.x", AnimProperty::PositionX}, {"position.y", AnimProperty::PositionY},
      {"position.z", AnimProperty::PositionZ}, {"rotation.x", AnimProperty::RotationX},
      {"rotation.y", AnimProperty::RotationY}, {"rotation.z", AnimProperty::RotationZ},
      {"scale.x", AnimProperty::ScaleX},       {"scale.y", AnimProperty::ScaleY},
      {"scale.z", AnimProperty::ScaleZ},       {"scale", AnimProperty::ScaleAll}};
  auto it = names.find(s);
  if (it == names.end()) return false;
  p = it->second;
  return true;
}

}  // namespace

// Parameters are read before layers, so that layers can be checked against the declared names.
// Partly filled entries may be appended after an error, but the whole controller is then dropped
// and null returned.
std::shared_ptr<AnimatorController> AnimatorController::Parse(std::string_view text, std::string name,
                                                              std::string* error) {
  std::string err;
  auto fail = [&]() -> std::shared_ptr<AnimatorController> {
    if (error) *error = err;
    return nullptr;
  };
  // The last argument turns exceptions off; malformed text gives a discarded value instead.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) {
    err = "not valid JSON";
    return fail();
  }
  auto c = std::make_shared<AnimatorController>();
  c->name = std::move(name);
  Reader top(doc, "controller", err);
  std::set<std::string> paramNames;
  if (const json* params = top.Get("parameters")) {
    if (!params->is_array()) top.Fail("\"parameters\" must be a list");
    // The array test is needed because Fail only records the error, and a JSON object also has a
    // size.
    for (size_t i = 0; err.empty() && params->is_array() && i < params->size(); ++i) {
      AnimParamDef p;
      std::string type = "float";
      Reader r((*params)[i], "parameter " + std::to_string(i), err);
      r.String("name", p.name);
      r.String("type", type);
      if (const json* d = r.Get("default")) {
        if (d->is_boolean())
          p.defaultValue = d->get<bool>() ? 1.0f : 0.0f;
        else if (d->is_number() && std::isfinite(d->get<double>()))
          p.defaultValue = d->get<float>();
        else
          r.Fail("\"default\" must be a number, true or false");
      }
      r.RejectUnknown();
      if (!err.empty()) break;
      if (p.name.empty())
        r.Fail("no name");
      else if (!paramNames.insert(p.name).second)
        r.Fail("\"" + p.name + "\" declared twice");
      // Fits the default to the type: 2.5 becomes 3 for an int and 1 for a bool. A trigger starts
      // at 0 whatever the file says, so binding never fires it.
      if (type == "float")
        p.type = AnimParamType::Float;
      else if (type == "int")
        p.type = AnimParamType::Int, p.defaultValue = std::round(p.defaultValue);
      else if (type == "bool")
        p.type = AnimParamType::Bool, p.defaultValue = p.defaultValue != 0 ? 1.0f : 0.0f;
      else if (type == "trigger")
        p.type = AnimParamType::Trigger, p.defaultValue = 0;
      else
        r.Fail("type \"" + type + "\" is not float, int, bool or trigger");
      c->parameters.push_back(p);
    }
  }
  // An empty name passes because these references are optional.
  auto knownParam = [&](const std::string& n) { return n.empty() || paramNames.count(n); };
  if (const json* layers = err.empty() ? top.Get("layers") : nullptr) {
    if (!layers->is_array()) top.Fail("\"layers\" must be a list");
    for (size_t i = 0; err.empty() && layers->is_array() && i < layers->size(); ++i) {
      AnimLayer l;
      const json& lj = (*layers)[i];
      std::string where = "layer " + std::to_string(i);
      // Prefers the layer's name to its index in messages, and has to look before the Reader
      // exists because the Reader takes this text.
      if (lj.is_object() && lj.contains("name") && lj["name"].is_string())
        where = "layer \"" + lj["name"].get<std::string>() + "\"";
      Reader r(lj, where, err);
      r.String("name", l.name);
      // Either a plain number or an object such as {"param": "Speed", "from": 0, "to": 2}. A plain
      // number isn't range-checked here; StepPose clamps it to 0..1.
      if (const json* w = r.Get("weight")) {
        if (w->is_number()) {
          l.weight = w->get<float>();
        } else {
          Reader wr(*w, where + " weight", err);
          wr.String("param", l.weightParam);
          wr.Bool("abs", l.weightAbs);
          wr.Number("from", l.weightFrom);
          wr.Number("to", l.weightTo);
          wr.RejectUnknown();
          if (err.empty() && l.weightParam.empty()) wr.Fail("needs a \"param\"");
        }
      }
      r.String("trigger", l.trigger);
      // The lower bound keeps StepPose's division by duration away from zero.
      r.Number("duration", l.duration, 0.01f, 60.0f);
      r.Number("blendTime", l.blendTime, 0.0f, 10.0f);
      r.Bool("exclusive", l.exclusive);
      r.Number("rate", l.rate, -100.0f, 100.0f);
      r.String("rateParam", l.rateParam);
      r.Number("rateScale", l.rateScale, -100.0f, 100.0f);
      r.Bool("rateAbs", l.rateAbs);
      // Only names listed under "parameters" count, so a misspelt one fails here instead of
      // reading as 0 at run time.
      if (err.empty() && (!knownParam(l.weightParam) || !knownParam(l.rateParam) || !knownParam(l.trigger)))
        r.Fail("uses an undeclared parameter");
      if (const json* chans = r.Get("channels")) {
        if (!chans->is_array()) r.Fail("\"channels\" must be a list");
        for (size_t k = 0; err.empty() && chans->is_array() && k < chans->size(); ++k) {
          AnimChannel ch;
          // The wave may be left out, but the property may not: an empty one fails in
          // ParseProperty.
          std::string prop, wave = "sine";
          Reader cr((*chans)[k], where + " channel " + std::to_string(k), err);
          cr.String("bone", ch.bone);
          cr.String("property", prop);
          cr.Number("offset", ch.offset);
          cr.Number("amplitude", ch.amplitude);
          cr.Number("phase", ch.phase, -1.0f, 1.0f);
          cr.String("wave", wave);
          cr.RejectUnknown();
          if (!err.empty()) break;
          if (ch.bone.empty())
            cr.Fail("no bone");
          else if (!ParseProperty(prop, ch.property))
            cr.Fail("property \"" + prop + "\" is not position.x/y/z, rotation.x/y/z, scale.x/y/z or scale");
          else if (wave == "sine")
            ch.wave = AnimWave::Sine;
          else if (wave == "bounce")
            ch.wave = AnimWave::Bounce;
          else if (wave == "none")
            ch.wave = AnimWave::None;
          else
            cr.Fail("wave \"" + wave + "\" is not sine, bounce or none");
          l.channels.push_back(ch);
        }
      }
      // Has to follow the channels block, because that is where "channels" becomes a known key.
      r.RejectUnknown();
      c->layers.push_back(std::move(l));
    }
  }
  // "layers" is only looked up when the parameters passed, so this check makes sense only without
  // an error.
  if (err.empty()) top.RejectUnknown();
  if (!err.empty()) return fail();
  return c;
}

std::shared_ptr<const AnimatorController> AnimatorController::Load(std::string_view name) {
  Cache& c = TheCache();
  // Held through reading and parsing, so two threads asking for the same name load it once and
  // share the result.
  std::lock_guard lock(c.mutex);
  if (auto it = c.loaded.find(name); it != c.loaded.end()) return it->second;
  // An empty name gives null without a log line, and a failed one isn't read or logged again until
  // ClearCache.
  if (name.empty() || c.failed.count(name)) return nullptr;
  // Marked in advance so that each early return below leaves the name recorded as failed.
  c.failed.emplace(name);  // until it loads
  std::filesystem::path rel(name);
  // Appending an absolute path, or on Windows one with another drive such as "C:cat", would
  // replace the controller folder instead of extending it.
  bool escapes = rel.is_absolute() || rel.has_root_name();
  // Compares whole path parts: "pets/cat" passes and "pets/../cat" is refused, but a name such as
  // "a..b" is fine.
  for (const auto& part : rel) escapes |= part == "..";
  if (escapes) {
    Log::Warning("Animator controller \"{}\": not a controller name", name);
    return nullptr;
  }
  // "cat" becomes cat.json in the root that was set, or else in the assets' anim folder.
  const auto path = (c.root.empty() ? AssetPaths::Root() / "anim" : c.root) / (std::string(name) + ".json");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Log::Warning("Animator controller \"{}\" not found ({})", name, path.string());
    return nullptr;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string error;
  auto ctrl = Parse(ss.str(), std::string(name), &error);
  if (!ctrl) {
    Log::Error("Animator controller {}: {}", path.string(), error);
    return nullptr;
  }
  // Success takes back the advance mark, leaving the name only in `loaded`.
  c.failed.erase(std::string(name));
  c.loaded.emplace(std::string(name), ctrl);
  return ctrl;
}

void AnimatorController::SetRoot(const std::filesystem::path& folder) {
  std::lock_guard lock(TheCache().mutex);
  TheCache().root = folder;
}

// Animators hold shared pointers, so those already playing keep their controller; only later loads
// read the files again.
void AnimatorController::ClearCache() {
  std::lock_guard lock(TheCache().mutex);
  TheCache().loaded.clear();
  TheCache().failed.clear();
}

}  // namespace zb
