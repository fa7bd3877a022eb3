#pragma once

#include <span>
#include <string_view>

// The wizard window's description: every control with its place, size and design text.
// Both faces build the window from this one table, in its order, which is also the
// keyboard order: the page area first, then the bottom strip.
namespace form_layout {

enum class Kind {
  Panel,
  Bevel,
  Image,
  PageControl,
  TabSheet,
  Label,
  Button,
  ComboBox,
  Edit,
  ProgressBar
};

enum Option : unsigned {
  None = 0,
  Disabled = 1u << 0,
  // Reached with the Tab key.
  TabStop = 1u << 1,
  WordWrap = 1u << 2,
  CentredText = 1u << 3,
  // A panel drawn with a lowered edge.
  LoweredBevel = 1u << 4,
  // The button that Enter presses when no button has the focus; drawn as such.
  DefaultButton = 1u << 5,
  // The button that Esc presses.
  CancelButton = 1u << 6,
};

struct Control {
  std::string_view name;
  Kind kind;
  // The control it sits in; empty for the window itself.
  std::string_view parent;
  // Left and top within the parent; for aligned controls, where alignment puts them.
  int left;
  int top;
  // 0 × 0 for a label that sizes itself to its text.
  int width;
  int height;
  std::string_view caption;
  unsigned options = None;
  // For a label with an accelerator: the control that gets the focus.
  std::string_view focusControl = {};
  std::span<const std::string_view> items = {};
};

inline constexpr int ClientWidth = 513;
inline constexpr int ClientHeight = 272;
// The design caption, replaced by the application title at start.
inline constexpr std::string_view FormName = "Form_Main";
// The picture in Image1: a 143 × 223 bitmap of 24 bits per pixel.
inline constexpr int PictureWidth = 143;
inline constexpr int PictureHeight = 223;

// The controls, parents before their children.
std::span<const Control> Controls();

// The control named `name`; nullptr when there is none.
const Control* Find(std::string_view name);

}  // namespace form_layout
