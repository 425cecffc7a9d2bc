// A talking character's trigger volume: whatever enters it starts the
// character's talk on the scene's manager, leaving it ends the talk.
// DialogueTrigger serves the hub, DialogueTriggerGallerie the gallery (which
// also logs "ENTREDD" and "OUT"). OnClickDialogue carries the hub box's
// "next" button.
//
// Hooks: OnCreate, OnTriggerEnter / Stay / Exit. Needs: a trigger collider
// on the same object and `dialogueManager` set in scene data (a missing one
// is logged as an error and the trigger then does nothing).
#pragma once

#include "hub/dialogue/dialogue.h"
#include "hub/dialogue/dialogue_manager.h"
#include "platform/core/component.h"
#include "platform/core/object.h"

namespace morvelle {

class ComponentRegistry;

class DialogueTrigger : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Dialogue dialogue;
  Ref<DialogueManager> dialogueManager;
  /// True while something is inside the volume.
  bool isDialogue = false;

  /// The hub trigger created last.
  static Ref<DialogueTrigger> Talk;

  void OnCreate() override;
  /// Starts this character's talk on the manager.
  void TriggerDialogue();
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
};

class DialogueTriggerGallerie : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Dialogue dialogue;
  Ref<DialogueManagerGallerie> dialogueManager;
  bool isDialogue = false;

  /// The gallery trigger created last.
  static Ref<DialogueTriggerGallerie> Talk;

  void OnCreate() override;
  void TriggerDialogue();
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerStay(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
};

/// The hub dialogue box's "next": DisplayNextSentence on DialogueManager::Talk.
class OnClickDialogue : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  void Next();
};

}  // namespace morvelle
