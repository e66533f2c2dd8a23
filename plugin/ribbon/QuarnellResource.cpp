/*
 * Ties the form's published component name to its typed member and defines the package-owned
 * holder that CreateRibbons fills with the form.
 */
#include "ribbon/QuarnellResource.h"

namespace Quarnel {

const Vcl::TPublishedField TFormQuarnellResource::Published[1] = {
    {"buttonQuarnel", "TBitBtn",
     [](Vcl::TForm& form, Vcl::TControl& component) {
       static_cast<TFormQuarnellResource&>(form).buttonQuarnel =
           static_cast<Vcl::TBitBtn*>(&component);
     }},
};

VxPluginCore::TPackageOwned<TFormQuarnellResource> FormQuarnellResource;

}  // namespace Quarnel
