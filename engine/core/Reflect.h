#pragma once
// Designer fields and bindable methods. Every component lists its fields once,
// in Reflect(v): v.Field("MoveSpeed", MoveSpeed); and its methods that UI
// events may call: v.Method("Singleplayer", &MenuStart::Singleplayer), and
// its remote procedures: v.Rpc("Jump_RPC", &PetController::Jump_RPC). The
// scene loader, UI event wiring, the network view and any inspector all walk
// that one list.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Object.h"

namespace zb {

class GameObject;
class Component;
class Transform;

/// What a reference field points at, and how to store a resolved target.
struct RefBinding {
  enum class Kind { GameObject, Transform, Component };
  Kind kind = Kind::GameObject;
  std::string typeName;  ///< for messages: "Transform", "PetController", ...
  /// Given the referenced game object, finds the target (the object itself,
  /// its transform or its first component of the field's type) and stores it.
  /// Returns false when the object has no such component.
  std::function<bool(GameObject*)> assign;
  std::function<void()> clear;
};

/// A list field: the loader resizes it and visits each element.
struct ListBinding {
  std::function<size_t()> size;
  std::function<void(size_t)> resize;
  /// Visits element i through the same visitor under the name "[i]".
  std::function<void(class FieldVisitor&, size_t)> element;
};

/// The kinds of argument a bindable method or remote procedure may take.
enum class ArgKind { Bool, Int, Float, String, Vector3, Quaternion };

/// One argument value of a call by name. UI events give a text that
/// ParseCallArg reads for the parameter's kind; the networking client turns
/// the values of a remote call into these.
using CallArg = std::variant<std::monostate, bool, int, float, std::string, Vector3, Quaternion>;

/// Who asked for a call. A method may take it as its last parameter
/// (`void Horn_RPC(const CallInfo& info)`); the networking client fills it
/// for remote procedure calls, local calls and UI events leave it zero.
struct CallInfo {
  int SenderActor = 0;        ///< actor number of the caller; 0 = the room itself or a local call
  double SentServerTime = 0;  ///< seconds, the server's clock when the call was sent
  int ViewId = 0;             ///< network view the call came through
};

/// "an integer", "a number", ...: for messages about a refused argument.
const char* ArgKindName(ArgKind kind);
/// Reads an argument text as a value of `kind`: "true"/"false"/"1"/"0",
/// a whole int32, a finite number, any text. Vectors and rotations have no
/// text form. Empty when the text does not fit.
std::optional<CallArg> ParseCallArg(ArgKind kind, std::string_view text);
/// Whether `value` holds a `kind` (a finite one for numbers, vectors and
/// rotations).
bool CallArgFits(ArgKind kind, const CallArg& value);

/// A method listed in Reflect(): its name, what may call it, its parameter
/// kinds and a call that unpacks checked values into the typed parameters.
struct MethodBinding {
  /// Ui: UI events and click scripts may call it by name. Rpc: only remote
  /// procedure calls through the object's network view.
  enum class Use { Ui, Rpc };
  std::string name;
  Use use = Use::Ui;
  std::vector<ArgKind> args;
  /// Runs the method; `values` must already fit `args` (see Call).
  std::function<void(Component*, std::span<const CallArg>, const CallInfo&)> invoke;

  /// Checks `values` against the parameters, then runs the method. False
  /// with a reason when the count or a kind does not fit.
  bool Call(Component* c, std::span<const CallArg> values, const CallInfo& info = {},
            std::string* error = nullptr) const;
  /// "(an integer, an integer)": the parameter list for messages.
  std::string Signature() const;
};

namespace detail {

template <typename T>
struct ArgKindOf;
template <>
struct ArgKindOf<bool> : std::integral_constant<ArgKind, ArgKind::Bool> {};
template <>
struct ArgKindOf<int> : std::integral_constant<ArgKind, ArgKind::Int> {};
template <>
struct ArgKindOf<float> : std::integral_constant<ArgKind, ArgKind::Float> {};
template <>
struct ArgKindOf<std::string> : std::integral_constant<ArgKind, ArgKind::String> {};
template <>
struct ArgKindOf<Vector3> : std::integral_constant<ArgKind, ArgKind::Vector3> {};
template <>
struct ArgKindOf<Quaternion> : std::integral_constant<ArgKind, ArgKind::Quaternion> {};

template <typename... A>
constexpr bool LastIsCallInfo() {
  if constexpr (sizeof...(A) == 0)
    return false;
  else
    return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>>, CallInfo>;
}

template <size_t I, typename... A>
using PlainArg = std::remove_cvref_t<std::tuple_element_t<I, std::tuple<A...>>>;

/// Binds `fn`: every parameter a value of an ArgKind, then optionally a
/// trailing `const CallInfo&`.
template <typename C, typename... A, size_t... I>
MethodBinding MakeBinding(MethodBinding::Use use, std::string_view name, void (C::*fn)(A...),
                          std::index_sequence<I...>) {
  MethodBinding b;
  b.name = std::string(name);
  b.use = use;
  b.args = {ArgKindOf<PlainArg<I, A...>>::value...};
  b.invoke = [fn](Component* c, std::span<const CallArg> v, const CallInfo& info) {
    (void)v;
    (void)info;
    if constexpr (LastIsCallInfo<A...>())
      (static_cast<C*>(c)->*fn)(std::get<PlainArg<I, A...>>(v[I])..., info);
    else
      (static_cast<C*>(c)->*fn)(std::get<PlainArg<I, A...>>(v[I])...);
  };
  return b;
}

}  // namespace detail

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;

  virtual void Field(std::string_view name, bool& v) = 0;
  virtual void Field(std::string_view name, int& v) = 0;
  virtual void Field(std::string_view name, float& v) = 0;
  virtual void Field(std::string_view name, std::string& v) = 0;
  virtual void Field(std::string_view name, Vector2& v) = 0;
  virtual void Field(std::string_view name, Vector3& v) = 0;
  virtual void Field(std::string_view name, Quaternion& v) = 0;
  virtual void Field(std::string_view name, Color& v) = 0;
  virtual void RefField(std::string_view name, RefBinding binding) = 0;
  virtual void ListField(std::string_view name, ListBinding binding) = 0;
  virtual void MethodField(MethodBinding binding) { (void)binding; }

  /// Enumerations travel as their integer values.
  template <typename E>
  requires std::is_enum_v<E>
  void Field(std::string_view name, E& v) {
    int i = static_cast<int>(v);
    Field(name, i);
    v = static_cast<E>(i);
  }

  template <typename T>
  void Field(std::string_view name, Ref<T>& r);

  template <typename T>
  void Field(std::string_view name, std::vector<T>& list) {
    ListBinding b;
    b.size = [&list] { return list.size(); };
    b.resize = [&list](size_t n) { list.resize(n); };
    b.element = [&list](FieldVisitor& v, size_t i) { v.Field("[" + std::to_string(i) + "]", list[i]); };
    ListField(name, std::move(b));
  }

  /// A method UI events may call by name (no parameter or one).
  template <typename C, typename... A>
  void Method(std::string_view name, void (C::*fn)(A...)) {
    constexpr size_t values = sizeof...(A) - (detail::LastIsCallInfo<A...>() ? 1 : 0);
    static_assert(values <= 1, "a UI event passes at most one argument");
    MethodField(detail::MakeBinding(MethodBinding::Use::Ui, name, fn, std::make_index_sequence<values>{}));
  }
  /// A remote procedure the object's network view may run when a call with
  /// this name arrives; a trailing `const CallInfo&` learns the caller.
  template <typename C, typename... A>
  void Rpc(std::string_view name, void (C::*fn)(A...)) {
    constexpr size_t values = sizeof...(A) - (detail::LastIsCallInfo<A...>() ? 1 : 0);
    MethodField(detail::MakeBinding(MethodBinding::Use::Rpc, name, fn, std::make_index_sequence<values>{}));
  }
};

}  // namespace zb
