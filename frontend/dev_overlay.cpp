/*
 * Records log entries through a sink for as long as the overlay exists, and draws two Dear ImGui
 * windows while it is visible. The scene window walks the object tree, where a click sets the
 * selection, and passes the selected object to the inspector. The log window shows the recorded
 * lines. Nothing of the scene is cached between frames except the selection, which is a Ref and is
 * tested before each use.
 */
#include "frontend/dev_overlay.h"

#include <imgui.h>

#include <iostream>

#include "platform/core/engine.h"
#include "platform/core/game_object.h"
#include "platform/core/registry.h"
#include "platform/core/scene.h"

namespace morvelle::frontend {

DevOverlay::DevOverlay() {
  // The sink holds a pointer to this overlay, so the destructor has to remove it.
  sinkId_ = Log::AddSink([this](const LogEntry& entry) {
    // Installing a sink silences the log's own standard-error fallback: keep it.
    if (entry.level >= LogLevel::Warning)
      std::cerr << LogLevelName(entry.level) << ": " << entry.text << '\n';
    // Per-frame debug lines would push everything else out of the console.
    if (entry.level == LogLevel::Debug && !showDebug) return;
    // Debug lines are filtered as they arrive: turning them on later does not bring back earlier
    // ones. Past 400 lines the oldest is dropped.
    log_.push_back(entry);
    if (log_.size() > kLogLines) log_.pop_front();
  });
}

DevOverlay::~DevOverlay() { Log::RemoveSink(sinkId_); }

// Draws one object and, if its node is open, its children by recursion.
void DevOverlay::Tree(GameObject& object) {
  ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
  if (object.transform().ChildCount() == 0) flags |= ImGuiTreeNodeFlags_Leaf;
  if (selected_.get() == &object) flags |= ImGuiTreeNodeFlags_Selected;
  if (!object.activeInHierarchy()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  }
  // The object's address is the node's ID, so siblings with the same name open and close
  // separately.
  const bool open = ImGui::TreeNodeEx(&object, flags, "%s", object.name().c_str());
  // This must repeat the test made before the push, or the colour stack gets out of balance;
  // nothing in between changes the object's state.
  if (!object.activeInHierarchy()) ImGui::PopStyleColor();
  if (ImGui::IsItemClicked()) selected_ = &object;
  if (!open) return;
  // Copied: selecting cannot change the tree, but game code may between frames.
  const std::vector<Transform*> children = object.transform().Children();
  for (Transform* child : children) Tree(child->gameObject());
  // An open node pushed an ID and an indent, which need one pop; the early return above covers
  // closed nodes, which pushed nothing.
  ImGui::TreePop();
}

// Shows and edits the object through local copies: a widget changes the copy, and the setter runs
// in a frame where the widget reports a change. An untouched transform is therefore not rewritten
// from its Euler angles.
void DevOverlay::Inspector(Engine& engine, GameObject& object) {
  ImGui::Text("%s", object.Path().c_str());
  ImGui::TextDisabled("tag %s, layer %d, %s", object.tag().c_str(), object.layer(),
                      object.activeInHierarchy() ? "active" : "inactive");
  Transform& t = object.transform();
  Vec3 position = t.LocalPosition();
  Vec3 euler = t.LocalEulerAngles();
  Vec3 scale = t.LocalScale();
  // DragFloat3 edits three floats in a row from the given address, so x, y and z must stay
  // adjacent in Vec3.
  if (ImGui::DragFloat3("position", &position.x, 0.05f)) t.SetLocalPosition(position);
  if (ImGui::DragFloat3("rotation", &euler.x, 0.5f)) t.SetLocalEulerAngles(euler);
  if (ImGui::DragFloat3("scale", &scale.x, 0.01f)) t.SetLocalScale(scale);
  // Read after the edits above, so the world position already includes them.
  const Vec3 world = t.Position();
  ImGui::TextDisabled("world %.2f %.2f %.2f", world.x, world.y, world.z);

  int index = 0;
  for (const auto& component : object.Components()) {
    // Labels such as "enabled" repeat for every component; the index keeps their widget IDs apart.
    ImGui::PushID(index++);
    const ComponentType* type = engine.registry().TypeOf(*component);
    const std::string name = component->TypeName();
    const bool open = ImGui::CollapsingHeader(name.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
    if (open) {
      bool enabled = component->enabled();
      if (ImGui::Checkbox("enabled", &enabled)) component->SetEnabled(enabled);
      if (type != nullptr) {
        for (const FieldInfo& field : type->fields) {
          // A field without a save function is listed with a question mark for its value.
          const std::string value = field.save ? field.save(*component).dump() : "?";
          ImGui::TextWrapped("%s: %s", field.name.c_str(), value.c_str());
        }
      } else {
        ImGui::TextDisabled("(not registered: no fields to show)");
      }
    }
    ImGui::PopID();
  }
}

void DevOverlay::Draw(Engine& engine) {
  if (!visible) return;
  Scene& scene = engine.scene();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Position and size are first-use defaults, so a window the user has moved or resized stays as
  // it was left.
  ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.42f, display.y * 0.6f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(0.9f);
  if (ImGui::Begin("Scene")) {
    ImGui::Text("%s  |  frame %lld  |  t %.2f s  |  time scale %.2f", scene.name().c_str(),
                static_cast<long long>(engine.time().frameCount), engine.time().time,
                engine.time().timeScale);
    ImGui::Separator();
    ImGui::BeginChild("tree", ImVec2(ImGui::GetContentRegionAvail().x * 0.42f, 0), true);
    const std::vector<GameObject*> roots = scene.Roots();
    for (GameObject* root : roots) Tree(*root);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("inspector", ImVec2(0, 0), true);
    if (GameObject* o = selected_.get()) {
      Inspector(engine, *o);
    } else {
      ImGui::TextDisabled("Select an object.");
    }
    ImGui::EndChild();
  }
  // Dear ImGui needs End even when Begin returned false for a collapsed window; the log window
  // below follows the same rule.
  ImGui::End();

  // Starts below the scene window: at a display height of 1000 that one spans 10 to 610 and this
  // one starts at 640.
  ImGui::SetNextWindowPos(ImVec2(10, display.y * 0.62f + 20), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(display.x * 0.6f, display.y * 0.3f), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowBgAlpha(0.9f);
  if (ImGui::Begin("Log")) {
    ImGui::Checkbox("follow", &followLog_);
    ImGui::SameLine();
    if (ImGui::Button("clear")) log_.clear();
    ImGui::SameLine();
    ImGui::Checkbox("debug lines", &showDebug);
    ImGui::Separator();
    ImGui::BeginChild("lines");
    for (const LogEntry& entry : log_) {
      const ImVec4 colour = entry.level == LogLevel::Error     ? ImVec4(1.0f, 0.45f, 0.4f, 1)
                            : entry.level == LogLevel::Warning ? ImVec4(1.0f, 0.85f, 0.4f, 1)
                            : entry.level == LogLevel::Debug   ? ImVec4(0.6f, 0.6f, 0.6f, 1)
                                                               : ImVec4(0.85f, 0.85f, 0.85f, 1);
      ImGui::PushStyleColor(ImGuiCol_Text, colour);
      ImGui::TextWrapped("%s", entry.text.c_str());
      ImGui::PopStyleColor();
    }
    // Called after the last line, this brings the end of the list to the bottom edge. While it is
    // ticked, scrolling up is undone in the next frame.
    if (followLog_) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
  }
  ImGui::End();
}

}  // namespace morvelle::frontend
