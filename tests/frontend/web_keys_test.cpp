// The page's key codes name keys as the desktop game's SDL names them (its US layout), so the
// bindings (axes, keyboard play, the developer keys) are the same in the browser.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "frontend/web_frontend.h"

namespace morvelle::frontend {
namespace {

std::string SdlName(SDL_Keycode key) {
  std::string name = SDL_GetKeyName(key);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TEST(WebKeys, PageCodesGiveTheDesktopKeyNames) {
  const struct {
    const char* code;
    SDL_Keycode key;
  } cases[] = {
      {"KeyA", SDLK_a},
      {"KeyW", SDLK_w},
      {"KeyZ", SDLK_z},
      {"Digit0", SDLK_0},
      {"Digit7", SDLK_7},
      {"Space", SDLK_SPACE},
      {"Enter", SDLK_RETURN},
      {"Escape", SDLK_ESCAPE},
      {"Tab", SDLK_TAB},
      {"Backspace", SDLK_BACKSPACE},
      {"ArrowUp", SDLK_UP},
      {"ArrowDown", SDLK_DOWN},
      {"ArrowLeft", SDLK_LEFT},
      {"ArrowRight", SDLK_RIGHT},
      {"ShiftLeft", SDLK_LSHIFT},
      {"ShiftRight", SDLK_RSHIFT},
      {"ControlLeft", SDLK_LCTRL},
      {"ControlRight", SDLK_RCTRL},
      {"AltLeft", SDLK_LALT},
      {"F1", SDLK_F1},
      {"F3", SDLK_F3},
      {"F12", SDLK_F12},
      {"Delete", SDLK_DELETE},
      {"PageUp", SDLK_PAGEUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(KeyNameOfCode(c.code), SdlName(c.key));
  }
}

TEST(WebKeys, CodesTheGameHasNoNameForGiveNone) {
  for (const char* code :
       {"", "Key", "KeyAB", "Keya", "Digit", "F", "F1x", "IntlBackslash", "MediaPlayPause"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(KeyNameOfCode(code), "");
  }
}

}  // namespace
}  // namespace morvelle::frontend
