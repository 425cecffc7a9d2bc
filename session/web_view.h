// WebView: the merchant's page in the web view scene. The page is the `url`
// the scene names; on start it is opened as the phone's web view would show
// it: in the window by the desktop's browser (headless it is recorded and
// logged), and `caption` says where it went, so the scene is not left empty.
//
// Hooks: Start. Needs: `caption` set in scene data (missing: nothing shown).
#pragma once

#include <string>

#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

class WebView : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// The page to show (http or https).
  std::string url;
  Ref<Text> caption;

  void Start() override;
};

}  // namespace morvelle
