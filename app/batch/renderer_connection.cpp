// Our renderer as the batch window's component.
#include "pictavo_wrapper.h"

#include <exception>

namespace lumigrab::batch {

PictavoConnection connectRenderer()
{
    PictavoConnection connection;
    try {
        connection.object = render::createPictavoObject();
    } catch (const std::exception& e) {
        connection.failureCode = 0x80004005;  // unspecified failure
        connection.failureText = e.what();
    }
    return connection;
}

}  // namespace lumigrab::batch
