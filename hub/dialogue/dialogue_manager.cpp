/*
 * Runs a talk from opening the box to closing it or changing scene. Start resets the state and
 * sets ready_, without which StartDialogue does nothing. StartDialogue fills the queue and shows
 * the first sentence through DisplayNextSentence, which then serves each later "next" and starts a
 * typing routine. When the queue is empty, the virtual OnNoSentenceLeft and EndDialogue decide how
 * the talk finishes, and this is where the hub and the gallery differ.
 */
#include "hub/dialogue/dialogue_manager.h"

#include "hub/dialogue/dialogue_trigger.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/registry.h"
#include "platform/physics/collider.h"
#include "session/scene_names.h"

namespace morvelle {

Ref<DialogueManager> DialogueManager::Talk;
Ref<DialogueManagerGallerie> DialogueManagerGallerie::Talk;

void DialogueManagerBase::ResetTalk() {
  IsEnded = true;
  sentences.clear();
}

bool DialogueManagerBase::CheckParts() const {
  bool ok = true;
  // Each missing part is logged before the method returns, so one run shows the full list.
  auto need = [&](bool present, const char* what) {
    if (present) return;
    Log::Error(Describe() + ": " + what + " is missing; the dialogue box stays closed");
    ok = false;
  };
  need(static_cast<bool>(nameText), "the name label (\"NPCName\")");
  need(static_cast<bool>(dialogueText), "the sentence label (\"Dialogue\")");
  need(static_cast<bool>(animator), "the dialogue box animator (\"DialogueBox\")");
  return ok;
}

void DialogueManagerBase::StartDialogue(const Dialogue& dialogue) {
  // The references are public and may have changed since Start checked them, so they are tested
  // again.
  if (!ready_ || !nameText || !dialogueText || !animator) return;
  animator->SetBool("IsOpen", true);
  IsEnded = false;
  nameText->text = dialogue.name;
  // Set anew for each talk; the gallery's EndDialogue reads it later to choose between closing and
  // leaving.
  isMarchand = nameText->text == MerchantName();
  // Assigning drops what an interrupted talk left in the queue. A talk without sentences goes
  // straight to OnNoSentenceLeft in the call below.
  sentences.assign(dialogue.sentences.begin(), dialogue.sentences.end());
  DisplayNextSentence();
}

void DialogueManagerBase::DisplayNextSentence() {
  // A closed box takes no "next": nothing types into it, nothing loads.
  if (IsEnded) return;
  if (sentences.empty()) {
    OnNoSentenceLeft();
    return;
  }
  std::string sentence = std::move(sentences.front());
  sentences.pop_front();
  // The previous typing must stop first, or two routines would add letters to the same label. A
  // "next" in mid-sentence therefore skips the rest of it.
  StopAllRoutines();
  StartRoutine(TypeSentence(std::move(sentence)));
}

void DialogueManagerBase::Close() {
  IsEnded = true;
  if (animator) animator->SetBool("IsOpen", false);
}

void DialogueManagerBase::EndDialogue() { Close(); }

// The sentence is taken by value because the routine goes on over later frames, when the caller's
// string is gone.
Routine DialogueManagerBase::TypeSentence(std::string sentence) {
  if (!dialogueText) co_return;
  dialogueText->text.clear();
  for (size_t i = 0; i < sentence.size();) {
    const size_t n = Utf8CharLength(sentence, i);
    // The label is checked again after each wait, since it may have gone between frames.
    if (!dialogueText) co_return;
    dialogueText->text.append(sentence, i, n);
    i += n;
    co_await NextFrame();
  }
}

// --- hub ---

void DialogueManager::Start() {
  // A missing object or component gives null here, which CheckParts reports below.
  auto label = [this](const char* name) -> Text* {
    GameObject* o = scene().Find(name);
    return o != nullptr ? o->GetComponent<Text>() : nullptr;
  };
  nameText = label("NPCName");
  dialogueText = label("Dialogue");
  GameObject* box = scene().Find("DialogueBox");
  animator = box != nullptr ? box->GetComponent<Animator>() : nullptr;
  ResetTalk();
  Talk = this;
  ready_ = CheckParts();
}

void DialogueManager::OnNoSentenceLeft() {
  // Only "next" leads to this scene change; walking out of the trigger calls EndDialogue, which
  // just closes the box.
  if (nameText && nameText->text == "Fuse") {
    engine().LoadScene(kNavigationScene);
    return;
  }
  EndDialogue();
}

void DialogueManager::OnTriggerEnter(Collider& other) {
  GameObject& o = other.gameObject();
  if (!o.CompareTag("Dialogue")) return;
  const DialogueTrigger* trigger = o.GetComponent<DialogueTrigger>();
  if (trigger == nullptr) {
    Log::Error(Describe() + ": \"" + o.Path() + "\" is tagged Dialogue but has no DialogueTrigger");
    return;
  }
  StartDialogue(trigger->dialogue);
}

void DialogueManager::OnTriggerExit(Collider& other) {
  if (other.gameObject().CompareTag("Dialogue")) EndDialogue();
}

// --- gallery ---

void DialogueManagerGallerie::Start() {
  ResetTalk();
  Talk = this;
  ready_ = CheckParts();
}

void DialogueManagerGallerie::EndDialogue() {
  // Leaving the merchant while sentences are still queued only closes the box. The queue is
  // already empty while the last sentence is being shown, so ending the talk then loads the web
  // view.
  if (isMarchand && sentences.empty()) {
    // The box stays open until the web view replaces the scene.
    engine().LoadScene(kWebviewScene);
    return;
  }
  Close();
}

// --- the box ---

void DialogueBoxView::LateTick() {
  const Animator* a = GetComponent<Animator>();
  if (!box || a == nullptr) return;
  const bool open = a->GetBool("IsOpen");
  // The panel is switched only when its state differs from the animator's.
  if (box->activeSelf() != open) box->SetActive(open);
}

void DialogueManager::Register(ComponentRegistry& registry) {
  registry.Register<DialogueManager>("DialogueManager")
      .Method("DisplayNextSentence", &DialogueManager::DisplayNextSentence)
      .Method("EndDialogue", &DialogueManager::EndDialogue);
}

void DialogueManagerGallerie::Register(ComponentRegistry& registry) {
  // The labels and the animator are registered because this variant doesn't look them up by name.
  registry.Register<DialogueManagerGallerie>("DialogueManagerGallerie")
      .Field("nameText", &DialogueManagerGallerie::nameText)
      .Field("dialogueText", &DialogueManagerGallerie::dialogueText)
      .Field("animator", &DialogueManagerGallerie::animator)
      .Method("DisplayNextSentence", &DialogueManagerGallerie::DisplayNextSentence)
      .Method("EndDialogue", &DialogueManagerGallerie::EndDialogue);
}

void DialogueBoxView::Register(ComponentRegistry& registry) {
  registry.Register<DialogueBoxView>("DialogueBoxView").Field("box", &DialogueBoxView::box);
}

}  // namespace morvelle
