// The dialogue box's two managers: DialogueManager (the hub) and
// DialogueManagerGallerie (the gallery). Each opens the box on a talk, types
// the sentences one character per frame, advances on "next" and closes the
// box, or leaves the scene at the end of the talk with a special speaker:
//   hub:     "Fuse" with no sentence left on next -> "Morvelle_Navigation"
//   gallery: "Marchand" ended with no sentence left -> "Morvelle_Webview"
// A "next" after the talk has ended does nothing (the box is closed and the
// player may have walked away).
//
// Hooks: Start (both), OnTriggerEnter / OnTriggerExit (hub only, when its own
// object has a collider). Needs: the hub finds the objects named "NPCName"
// and "Dialogue" (text labels) and "DialogueBox" (an animator with the bool
// "IsOpen"); the gallery has them set in scene data. A missing one is logged
// as an error and the manager then does nothing.
#pragma once

#include <deque>
#include <string>

#include "hub/dialogue/dialogue.h"
#include "platform/anim/animator.h"
#include "platform/core/component.h"
#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace morvelle {

class ComponentRegistry;

/// What both variants share; the differences are the virtual hooks.
class DialogueManagerBase : public Component {
 public:
  Ref<Text> nameText;
  Ref<Text> dialogueText;
  Ref<Animator> animator;
  /// Sentences of the current talk not shown yet.
  std::deque<std::string> sentences;
  /// True while no talk is open.
  bool IsEnded = true;
  bool isMarchand = false;

  /// Opens the box and begins `dialogue` from its first sentence.
  void StartDialogue(const Dialogue& dialogue);
  /// Shows the next sentence, or finishes the talk when none is left.
  void DisplayNextSentence();
  /// Finishes the talk.
  virtual void EndDialogue();
  /// Types one sentence, one UTF-8 character per frame, the first at once.
  Routine TypeSentence(std::string sentence);

 protected:
  /// The speaker name that sets `isMarchand`.
  virtual const char* MerchantName() const = 0;
  /// What "next" does when no sentence is left.
  virtual void OnNoSentenceLeft() { EndDialogue(); }
  /// Step 2 of start: the empty queue, ended, and the `Talk` property.
  void ResetTalk();
  /// Logs an error for each missing label or animator; true when all are set.
  bool CheckParts() const;
  /// The hub variant's close: ended, "IsOpen" false; queue and typing stay.
  void Close();

  bool ready_ = false;
};

class DialogueManager : public DialogueManagerBase {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// The hub manager that started last.
  static Ref<DialogueManager> Talk;

  void Start() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;

 protected:
  const char* MerchantName() const override { return "Dealer"; }
  void OnNoSentenceLeft() override;
};

class DialogueManagerGallerie : public DialogueManagerBase {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  /// The gallery manager that started last.
  static Ref<DialogueManagerGallerie> Talk;

  void Start() override;
  void EndDialogue() override;

 protected:
  const char* MerchantName() const override { return "Marchand"; }
};

/// Shows the dialogue box's panel (`box`) exactly while the animator on its
/// object has "IsOpen" set: the look of the open/close animation.
///
/// Hooks: LateTick. Needs: an Animator on the same object.
class DialogueBoxView : public Component {
 public:
  /// Registers the type with its scene-configured fields and operations.
  static void Register(ComponentRegistry& registry);
  Ref<GameObject> box;

  void LateTick() override;
};

}  // namespace morvelle
