// Placeholder: the molecule lists are compiled once the drawing exists.
#include "molecule/molecule_lists.h"

namespace kelvor {

void compileMoleculeLists() {}
void rebuildLabelLists() {}
void rebuildEllipsoidList() {}

}  // namespace kelvor
