/*
 * Plays a list of commands against the running UI, trying at most one per frame. Parse checks each
 * line against the command table and Install puts the result on a runner object. Update then hands
 * the current command to its handler through Step: false means "not yet" and the same command is
 * tried again next frame, true moves on, and m_failed stops the run for good. Log lines are
 * collected alongside, so that commands can wait for them.
 */
#include "game/ui/menu/UiScript.h"

#include <cstdlib>
#include <optional>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/core/TextFile.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/TextMesh.h"
#include "engine/ui/Button.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/OnScreenKeyboard.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiSystem.h"

namespace zb::game {
namespace {

// Cuts the text after the command name into arguments. With restFrom 1, " Menu/Input  Anna Lee"
// gives "Menu/Input" and "Anna Lee"; with -1 it gives three arguments.
std::vector<std::string> Split(std::string_view s, int restFrom) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    if (restFrom >= 0 && static_cast<int>(out.size()) == restFrom) {  // the rest is one argument
      std::string rest(s.substr(i));
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
      // Quotes come off only as a pair around the whole rest, so `say "hi"` keeps its own. A bare
      // pair of quotes yields an empty argument, which still counts towards the minimum.
      if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
      out.push_back(rest);
      break;
    }
    std::string tok;
    if (s[i] == '"') {
      size_t e = s.find('"', i + 1);
      // An unclosed quote runs to the end of the line; the index then lands past the end and the
      // loop stops.
      if (e == std::string_view::npos) e = s.size();
      tok = std::string(s.substr(i + 1, e - i - 1));
      i = e + 1;
    } else {
      size_t e = i;
      while (e < s.size() && s[e] != ' ' && s[e] != '\t' && s[e] != '\r') ++e;
      tok = std::string(s.substr(i, e - i));
      i = e;
    }
    out.push_back(tok);
  }
  return out;
}

// The active scene wins when both scenes hold the same path. The persistent scene is searched as
// well, so objects kept across scene loads can be scripted too.
GameObject* FindPath(const std::string& path) {
  World* w = World::Current();
  if (!w) return nullptr;
  if (GameObject* go = w->ActiveScene().Find(path)) return go;
  return w->PersistentScene().Find(path);
}

}  // namespace

// Appends to `out` as it goes, so after an error `out` still holds the commands before the bad
// line; Install drops them and starts nothing.
bool UiScript::Parse(const std::string& text, const std::string& fileName, std::vector<Command>& out,
                     std::string& error) {
  std::istringstream in{std::string(WithoutByteOrderMark(text))};
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank lines and remarks count too, so the numbers in messages match the file.
    ++n;
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos || line[b] == '#') continue;
    std::string_view rest(line);
    rest.remove_prefix(b);
    size_t sp = rest.find_first_of(" \t");
    std::string op(rest.substr(0, sp));
    const CommandRow* shape = FindCommand(op);
    if (!shape) {
      error = fileName + ": line " + std::to_string(n) + ": unknown command \"" + op + "\"";
      return false;
    }
    Command c;
    c.line = n;
    c.op = op;
    if (sp != std::string_view::npos) c.args = Split(rest.substr(sp), shape->restFrom);
    // Only the minimum is checked; surplus arguments are kept and the handlers ignore them.
    if (static_cast<int>(c.args.size()) < shape->args) {
      error = fileName + ": line " + std::to_string(n) + ": \"" + op + "\" needs " + std::to_string(shape->args) +
              " argument(s)";
      return false;
    }
    out.push_back(std::move(c));
  }
  return true;
}

UiScript* UiScript::Install(World& world, const std::string& path) {
  constexpr size_t kMaxFileBytes = 1 << 20;
  std::string error;
  std::optional<std::string> text = ReadTextFile(path, kMaxFileBytes, error);
  if (!text) {
    Log::Error("UiScript: cannot read {}: {}", path, error);
    return nullptr;
  }
  std::vector<Command> cmds;
  if (!Parse(*text, path, cmds, error)) {
    Log::Error("UiScript: {}", error);
    return nullptr;
  }
  return Install(world, std::move(cmds));
}

UiScript* UiScript::Install(World& world, std::vector<Command> commands) {
  // The object stays dormant until its commands are in place, so the component wakes with its
  // whole script.
  GameObject* go = world.CreateDormant(world.PersistentScene(), "UiScript");
  UiScript* s = go->AddComponent<UiScript>();
  s->m_commands = std::move(commands);
  world.Awaken(go);
  return s;
}

void UiScript::Awake() {
  // Lines are kept from here on, so `waitlog` also finds one that was logged before its turn came.
  m_sink = Log::AddSink([this](const LogLine& l) { m_log.push_back(l.text); });
}

void UiScript::OnDestroy() {
  // The sink's lambda holds `this`, so it has to be removed before the component goes away.
  if (m_sink) Log::RemoveSink(m_sink);
  m_sink = 0;
}

// Null means "cannot be clicked yet", which the click commands turn into another try next frame.
Widget* UiScript::ClickTarget(GameObject* go) const {
  UiSystem* ui = UiSystem::Instance();
  if (!go || !ui || !go->activeInHierarchy()) return nullptr;
  for (const auto& c : go->Components()) {
    auto* w = dynamic_cast<Widget*>(c.get());
    if (!w || !w->IsSelectable() || !w->WasLaidOut() || !w->IsInteractable()) continue;
    // A real click: it must reach this widget (not a dialog above it).
    if (ui->HitTest(w->ScreenRect().Center()) == w) return w;
  }
  return nullptr;
}

// =============================================================================
// Commands: each returns true when done (a failure also sets m_failed)
// =============================================================================

const UiScript::CommandRow UiScript::kCommands[] = {
    // name, minimum arguments, the argument that takes the rest of the line (-1: none), handler
    {"click", 1, -1, &UiScript::Click},       {"type", 2, 1, &UiScript::Type},
    {"clickin", 3, -1, &UiScript::ClickIn},   {"waitfor", 1, -1, &UiScript::WaitFor},
    {"waitgone", 1, -1, &UiScript::WaitGone}, {"waitlog", 1, 0, &UiScript::WaitLog},
    {"expect", 2, 1, &UiScript::Expect},      {"scene", 1, -1, &UiScript::SceneIs},
    {"keyboard", 1, 0, &UiScript::Keyboard},  {"wait", 1, -1, &UiScript::Wait},
    {"timeout", 1, -1, &UiScript::Timeout},   {"fieldis", 1, 1, &UiScript::FieldIs},
    {"expect3d", 1, 0, &UiScript::Expect3d},  {"setint", 2, -1, &UiScript::SetInt},
    {"set", 2, -1, &UiScript::Set},           {"absent", 1, -1, &UiScript::Absent},
};

// Parse uses the row for the argument shape and Step for the handler, so a new command needs just
// one table row and its handler. Names must match exactly, including case.
const UiScript::CommandRow* UiScript::FindCommand(std::string_view op) {
  for (const CommandRow& row : kCommands)
    if (op == row.op) return &row;
  return nullptr;
}

bool UiScript::Step(const Command& c) {
  const CommandRow* row = FindCommand(c.op);
  // Parse rejects unknown names, so a missing row can only come from a command list passed
  // straight to Install; such a command is skipped as done.
  return row ? (this->*row->run)(c.args, c.line) : true;
}

bool UiScript::Timeout(const Args& a, int) {
  m_timeout = std::strtof(a[0].c_str(), nullptr);
  return true;
}

bool UiScript::SetInt(const Args& a, int) {
  SettingsStore::Main().SetInt(a[0], static_cast<int>(std::strtol(a[1].c_str(), nullptr, 10)));
  SettingsStore::Main().Save();
  return true;
}

// The first check sees 0 seconds. With frames of 0.5 s, `wait 2.5` is checked at 0, 0.5, 1, 1.5, 2
// and 2.5, and ends on the sixth.
bool UiScript::Wait(const Args& a, int) { return m_waited >= std::strtof(a[0].c_str(), nullptr); }

bool UiScript::ClickOn(Widget* w) {
  if (!w) return false;
  UiSystem::Instance()->Click(*w);
  // Update sits out two frames before the next command, since the press and the release fall in
  // different frames. Finished() waits for this count as well.
  m_settle = 2;
  return true;
}

bool UiScript::Click(const Args& a, int) { return ClickOn(ClickTarget(FindPath(a[0]))); }

bool UiScript::ClickIn(const Args& a, int) {
  GameObject* list = FindPath(a[0]);
  if (!list) return false;
  for (Transform* rowT : list->transform()->Children()) {
    GameObject* row = rowT->gameObject();
    // A row marked for destruction can still be among the children after a list is rebuilt; a
    // click on it would be lost.
    if (row->IsPendingDestroy() || !row->activeInHierarchy()) continue;
    bool match = false;
    for (Label* l : row->GetComponentsInChildren<Label>())
      if (l->text() == a[1]) match = true;
    if (!match) continue;
    for (Widget* w : row->GetComponentsInChildren<Widget>()) {
      if (w->gameObject()->name != a[2]) continue;
      // If this widget cannot be clicked, the search goes on through the remaining widgets and
      // rows, so a later row with the same text may take the click.
      if (Widget* t = ClickTarget(w->gameObject())) return ClickOn(t);
    }
  }
  return false;
}

bool UiScript::Type(const Args& a, int) {
  GameObject* go = FindPath(a[0]);
  InputField* f = go && go->activeInHierarchy() ? go->GetComponent<InputField>() : nullptr;
  if (!f) return false;
  f->SetText(a[1]);
  return true;
}

bool UiScript::Set(const Args& a, int) {
  GameObject* go = FindPath(a[0]);
  if (!go || !go->activeInHierarchy()) return false;
  if (auto* sl = go->GetComponent<Slider>()) {
    sl->SetValue(std::strtof(a[1].c_str(), nullptr));
    return true;
  }
  if (auto* d = go->GetComponent<Dropdown>()) {
    d->SetValue(static_cast<int>(std::strtol(a[1].c_str(), nullptr, 10)));
    return true;
  }
  if (auto* t = go->GetComponent<Toggle>()) {
    // Other values, such as "yes", switch the toggle off.
    t->SetIsOn(a[1] == "1" || a[1] == "on" || a[1] == "true");
    return true;
  }
  return false;
}

bool UiScript::WaitFor(const Args& a, int) {
  GameObject* go = FindPath(a[0]);
  return go && go->activeInHierarchy();
}

bool UiScript::WaitGone(const Args& a, int) { return !WaitFor(a, 0); }

bool UiScript::WaitLog(const Args& a, int) {
  for (const std::string& l : m_log)
    if (l.find(a[0]) != std::string::npos) return true;
  return false;
}

bool UiScript::Absent(const Args& a, int line) {
  if (WaitFor(a, line)) {
    Log::Error("UiScript: line {} failed: {} is shown", line, a[0]);
    m_failed = true;
  }
  // Returns true even on failure: the check is made once, and Update sees m_failed and stops
  // instead of trying again.
  return true;
}

bool UiScript::Expect(const Args& a, int) {
  GameObject* go = FindPath(a[0]);
  Label* l = go ? go->GetComponent<Label>() : nullptr;
  // A part of the label's text is enough, and unlike `fieldis` the object's active state is not
  // checked.
  return l && l->text().find(a[1]) != std::string::npos;
}

bool UiScript::FieldIs(const Args& a, int) {
  GameObject* go = FindPath(a[0]);
  InputField* f = go && go->activeInHierarchy() ? go->GetComponent<InputField>() : nullptr;
  return f && f->text() == (a.size() > 1 ? a[1] : std::string());
}

bool UiScript::Expect3d(const Args& a, int) {
  for (TextMesh* t : TextMesh::All())
    if (t->gameObject()->activeInHierarchy() && t->text().find(a[0]) != std::string::npos) return true;
  return false;
}

bool UiScript::SceneIs(const Args& a, int) {
  World* w = World::Current();
  // The name alone is not enough, because the active scene can already match while a load is still
  // running.
  return w && !w->IsLoading() && w->ActiveScene().Name() == a[0];
}

bool UiScript::Keyboard(const Args& a, int) {
  std::shared_ptr<OnScreenKeyboard> k = OnScreenKeyboard::Current();
  if (!k || !k->visible()) return false;
  k->SetText(a[0]);
  k->Done();
  return true;
}

void UiScript::Update() {
  if (Finished()) return;
  if (m_settle > 0) {
    --m_settle;
    return;
  }
  const Command& c = m_commands[m_next];
  if (Step(c)) {
    // m_next stays on the failed command, so NextCommand() tells where the run stopped.
    if (m_failed) return;
    Log::Debug("UiScript: line {} {} done", c.line, c.op);
    ++m_next;
    m_waited = 0;
    m_waitedUnscaled = 0;
    if (m_next >= m_commands.size()) Log::Info("UiScript: done");
    return;
  }
  m_waited += Time::DeltaTime();
  // Time-outs count real frames' time, so a paused game (time scale 0)
  // still ends a command that cannot be carried out.
  m_waitedUnscaled += Time::UnscaledDeltaTime();
  // Checked after the attempt, so a command gets at least one try. `wait` is exempt, or one longer
  // than the time-out would fail; as it counts scaled time, it stands still while the game is
  // paused.
  if (c.op != "wait" && m_waitedUnscaled > m_timeout) {
    std::string what = c.op;
    for (const std::string& s : c.args) what += " " + s;
    Log::Error("UiScript: line {} timed out: {}", c.line, what);
    m_failed = true;
  }
}

}  // namespace zb::game
