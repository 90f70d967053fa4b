// flash.net.NetConnection, flash.net.NetStream and flash.media.Video: an FLV file beside the
// movie played on the movie's clock, shown by the Videos attached to its stream.
#pragma once

#include "player/avm2/machine.h"

#include <string>
#include <vector>

namespace lumigrab::player::avm2::media {

// Defines the classes; called from the display API's install list (Video is a DisplayObject).
void installMedia(Machine& vm);

// One tick of every stream: files asked for are read, status events queued by methods are
// sent, the stream's time moves on with the clock and the picture due is chosen. Returns the
// script errors of the handlers.
std::vector<std::string> runStreams(Machine& vm);

// flash.display.Loader, LoaderInfo, flash.net.URLRequest, navigateToURL and sendToURL.
void installLoader(Machine& vm);

// Reads the files Loaders asked for since the last tick and shows them, sending their events.
std::vector<std::string> runLoaders(Machine& vm);

// flash.net.URLLoader, URLLoaderDataFormat and URLVariables.
void installUrlLoader(Machine& vm);
// Reads the files URLLoaders asked for since the last tick, sending their events.
std::vector<std::string> runUrlLoaders(Machine& vm);

// flash.media.Sound, SoundChannel, SoundTransform and SoundMixer, present but silent.
void installSound(Machine& vm);

}  // namespace lumigrab::player::avm2::media
