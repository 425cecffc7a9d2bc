/*
 * Checks the configured address at start, opens it if it is valid, and reports the result in the
 * caption.
 */
#include "session/web_view.h"

#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/device/web_page.h"

namespace morvelle {

void WebView::Start() {
  std::string said;
  if (!WebPage::IsWebAddress(url)) {
    Log::Warning(Describe() + ": \"" + url + "\" is not a web page address (http or https)");
    said = "This page cannot be shown.";
  } else {
    WebPage::Open(url);
    said = "The merchant's page opens in your browser:\n" + url;
  }
  // The caption is optional: without it the page has still been opened or refused above.
  if (Text* t = caption.get()) t->text = said;
}

void WebView::Register(ComponentRegistry& registry) {
  registry.Register<WebView>("WebView")
      .Field("url", &WebView::url)
      .Field("caption", &WebView::caption);
}

}  // namespace morvelle
