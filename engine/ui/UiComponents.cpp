/*
 * Makes the UI component types known to a component registry in one call.
 */
#include "engine/ui/UiComponents.h"

#include "engine/data/ComponentRegistry.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollList.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace zb {

// A new UI component type needs its header included above and a line here for this call to cover
// it. The registry is the caller's, and nothing is kept between calls.
void RegisterUiComponents(ComponentRegistry& registry) {
  registry.Register<Canvas>();
  registry.Register<CanvasGroup>();
  registry.Register<RectTransform>();
  registry.Register<Label>();
  registry.Register<Image>();
  registry.Register<Button>();
  registry.Register<Slider>();
  registry.Register<Toggle>();
  registry.Register<Dropdown>();
  registry.Register<InputField>();
  registry.Register<ScrollList>();
}

}  // namespace zb
