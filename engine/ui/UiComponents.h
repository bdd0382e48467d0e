#pragma once
// Registers the UI layer's components for scene files: Canvas, CanvasGroup,
// RectTransform, Label, Image, Button, Slider, Toggle, Dropdown, InputField,
// ScrollList.

namespace zb {

class ComponentRegistry;

void RegisterUiComponents(ComponentRegistry& registry);

}  // namespace zb
