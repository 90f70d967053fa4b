// What the display classes' source files share: their install functions, in the order
// installDisplay calls them (a class copies its base's traits when it is defined), and the
// player's side of the frame cycle.
#pragma once

#include "display_link.h"

#include "player/display_bounds.h"

#include <initializer_list>
#include <optional>

namespace lumigrab::player::avm2::display {

// Makes the world and every display class; called from the machine's install list.
void installDisplay(Machine& vm);

void installDisplayObject(Machine& vm);
void installContainers(Machine& vm);  // DisplayObjectContainer, Sprite, Stage
void installMovieClip(Machine& vm);   // MovieClip, FrameLabel, Scene
void installShape(Machine& vm);       // Shape, Graphics, SimpleButton

// Accessors that keep what scripts set (mouseEnabled, tabIndex ...), defined on `traits`.
void keepProperties(Machine& vm, Traits& traits, std::initializer_list<const char*> names);

// The node's content (own and its children's) through `m`, in twips.
std::optional<player::Box> boundsOf(const DisplayNode& n, const swf::Matrix& m);

// The stage: made once the movie is known, with the main timeline's MovieClip on it, of the
// document class when the movie links one. Returns the script error of the construction.
std::string buildStage(Machine& vm, const swf::Movie& movie);

// One tick of the stage after the first: enterFrame, the timelines' next frames,
// frameConstructed, frame scripts, exitFrame. Returns the script errors.
std::vector<std::string> tickStage(Machine& vm);

// A new script object of `cls` (null: the class linked to the character, else the built-in
// class of its kind) for a character of `movie` (null: the playing movie), with its node made
// and linked, not yet constructed; `construct` builds its first frame and runs its class's
// constructor after the caller set it up (placement, parent, name).
Object* instantiate(Machine& vm, std::uint16_t characterId, Class* cls, const swf::Movie* movie = nullptr);
void construct(Machine& vm, Object* o);
// Places the first frame of a node's timeline, once.
void buildFirstFrame(Machine& vm, DisplayNode& n);

// A SimpleButton's node shows the button character's up state as its children.
void buildButton(Machine& vm, DisplayNode& button);
// The Graphics object of a Sprite or Shape, made on first use.
Value graphicsOf(Machine& vm, DisplayNode& n);

// The class a character is linked to by SymbolClass, if any.
Class* linkedClass(Machine& vm, std::uint16_t characterId, const swf::Movie* movie = nullptr);
// The character a class (or its nearest base) is linked to.
std::optional<std::uint16_t> linkedCharacter(Machine& vm, const Class* cls);

// The timeline of a MovieClip node: its frame `frame` shown (placements, removals), the frame
// script queued.
void gotoFrame(Machine& vm, DisplayNode& clip, int frame);
// Runs the frame scripts queued on the stage (and those they queue by moving playheads).
void runFrameScripts(Machine& vm, std::vector<std::string>& errors);

}  // namespace lumigrab::player::avm2::display

namespace lumigrab::player::avm2::text {
// flash.text.TextField (player/avm2/text/text_field_class.cpp).
void installTextField(Machine& vm);
// Sizes the fields on the stage whose size waits for their text, before the frame is drawn.
void settleFields(Machine& vm);
}  // namespace lumigrab::player::avm2::text
