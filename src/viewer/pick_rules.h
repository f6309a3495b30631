// Rules of picking that need no OpenGL: which selection name means which object, how
// large the selection buffer must be so that a click in a dense molecule still reports
// its hits, and which object a list of hit records designates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "molecule/molecule.h"

namespace kelvor {

// Value the name stack starts with (all bits set): no named object.
inline constexpr std::uint32_t kNoObjectName = 0xFFFFFFFFu;

// The names in use in one scene. Atoms carry 0 .. atomCount - 1; bonds carry
// atomCount + their bond number (numbers from 1), the highest being lastBondName
// (atomCount when there are no bonds); surfaces and the cut plane carry surfaceName.
struct SelectionNames {
    int atomCount = 0;
    int lastBondName = 0;
    std::uint32_t surfaceName = kPreferredSurfaceName;
};

SelectionNames selectionNames(int atomCount, int lastBondName);

enum class PickedKind { Nothing, Atom, Bond, Surface };

struct PickedObject {
    PickedKind kind = PickedKind::Nothing;
    int index = -1;  // atom index for an atom, bond number (name - atomCount) for a bond
    std::uint32_t name = kNoObjectName;
};

// What a selection name stands for; names of no object in the scene give Nothing.
PickedObject classifySelectionName(std::uint32_t name, const SelectionNames& names);

// One hit record as GL writes it: name count, minimum and maximum depth, the names
// (bottom of the stack first). The object is the top name.
struct HitRecord {
    std::uint32_t minDepth = 0;
    std::uint32_t maxDepth = 0;
    std::uint32_t topName = kNoObjectName;  // kNoObjectName also for a record without names
};

// Reads up to `hitCount` records from `buffer` into `out` and returns how many were
// read. A record that would run past the end of the buffer, or more records than `out`
// holds, stops the reading; the records read before are kept.
std::size_t readHitRecords(std::span<const std::uint32_t> buffer, int hitCount, std::span<HitRecord> out);

// The object a click picked: the atom or bond record nearest the viewer (smallest
// minimum depth; on a tie the later record), so a front atom is not hidden by one behind
// it that happens to be drawn later, and atoms are picked through the surface and the
// cut plane. Records of no atom or bond are passed over; without any, nothing.
PickedObject resolvePick(std::span<const HitRecord> records, const SelectionNames& names);

// Selection buffer length (in 32-bit values) for a scene with atomCount atoms and
// bondNameCount bond names, large enough that every atom and bond can be hit at once:
// every drawn object loads its name, so a record may be written per atom sphere or
// ellipsoid, per label and per bond, plus a few for the surfaces, the cut plane and the
// overlays drawn under the no-object name. Each record holds one name (the stack is one
// deep), four values.
std::size_t selectionBufferLength(int atomCount, int bondNameCount);

// Hit count of glRenderMode(GL_RENDER) after selection: a negative count means the
// buffer overflowed, and nothing is picked then.
bool hitsUsable(int hitCount);

}  // namespace kelvor
