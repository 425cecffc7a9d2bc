/*
 * Connects trigger volumes and a "next" button to the dialogue managers. Entering a trigger hands
 * its talk to the manager it refers to, and leaving ends that talk, while isDialogue records
 * whether something is inside. The button takes another path: it goes through the static
 * DialogueManager::Talk, so a hub manager must have started before it is pressed.
 */
#include "hub/dialogue/dialogue_trigger.h"

#include "platform/core/log.h"
#include "platform/core/registry.h"

namespace morvelle {

Ref<DialogueTrigger> DialogueTrigger::Talk;
Ref<DialogueTriggerGallerie> DialogueTriggerGallerie::Talk;

namespace {

/// The trigger's manager, or null after logging that it is missing.
template <class Trigger>
auto* ManagerOf(const Trigger& t) {
  // A template serves both trigger types, as it needs only their dialogueManager and Describe.
  auto* m = t.dialogueManager.get();
  if (m == nullptr)
    Log::Error(t.Describe() + ": dialogueManager is not set; no talk starts or ends");
  return m;
}

}  // namespace

// With several triggers in a scene, Talk refers to the one created last.
void DialogueTrigger::OnCreate() { Talk = this; }

void DialogueTrigger::TriggerDialogue() {
  // The flag is set before the manager is looked up, so it turns true even when none is set and no
  // box opens.
  isDialogue = true;
  if (auto* m = ManagerOf(*this)) m->StartDialogue(dialogue);
}

void DialogueTrigger::OnTriggerEnter(Collider&) {
  TriggerDialogue();
  isDialogue = true;
}

void DialogueTrigger::OnTriggerStay(Collider&) { isDialogue = true; }

void DialogueTrigger::OnTriggerExit(Collider&) {
  // Ending is virtual in the managers, so for a gallery manager this call can load the web view
  // instead of closing the box.
  if (auto* m = ManagerOf(*this)) m->EndDialogue();
  isDialogue = false;
}

void DialogueTriggerGallerie::OnCreate() { Talk = this; }

void DialogueTriggerGallerie::TriggerDialogue() {
  isDialogue = true;
  if (auto* m = ManagerOf(*this)) m->StartDialogue(dialogue);
}

void DialogueTriggerGallerie::OnTriggerEnter(Collider&) {
  Log::Info("ENTREDD");
  TriggerDialogue();
  isDialogue = true;
}

void DialogueTriggerGallerie::OnTriggerStay(Collider&) { isDialogue = true; }

void DialogueTriggerGallerie::OnTriggerExit(Collider&) {
  if (auto* m = ManagerOf(*this)) m->EndDialogue();
  isDialogue = false;
  Log::Info("OUT");
}

void OnClickDialogue::Next() {
  // The gallery keeps its own separate Talk, so this button never advances a gallery talk.
  DialogueManager* m = DialogueManager::Talk.get();
  if (m == nullptr) {
    Log::Error(Describe() + ": no DialogueManager has started in this scene");
    return;
  }
  m->DisplayNextSentence();
}

void DialogueTrigger::Register(ComponentRegistry& registry) {
  // Registering TriggerDialogue lets a talk be started by name as well as by walking in.
  registry.Register<DialogueTrigger>("DialogueTrigger")
      .Field("dialogue", &DialogueTrigger::dialogue)
      .Field("dialogueManager", &DialogueTrigger::dialogueManager)
      .Method("TriggerDialogue", &DialogueTrigger::TriggerDialogue);
}

void DialogueTriggerGallerie::Register(ComponentRegistry& registry) {
  registry.Register<DialogueTriggerGallerie>("DialogueTriggerGallerie")
      .Field("dialogue", &DialogueTriggerGallerie::dialogue)
      .Field("dialogueManager", &DialogueTriggerGallerie::dialogueManager)
      .Method("TriggerDialogue", &DialogueTriggerGallerie::TriggerDialogue);
}

void OnClickDialogue::Register(ComponentRegistry& registry) {
  registry.Register<OnClickDialogue>("OnClickDialogue").Method("Next", &OnClickDialogue::Next);
}

}  // namespace morvelle
