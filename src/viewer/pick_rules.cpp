// Picking rules: selection-name ranges, the hit-record reading and the choice of the
// picked object among the hits.
#include "viewer/pick_rules.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelvor {

SelectionNames selectionNames(int atomCount, int lastBondName) {
    SelectionNames names;
    names.atomCount = std::max(atomCount, 0);
    names.lastBondName = std::max(lastBondName, names.atomCount);
    names.surfaceName = surfaceSelectionName(names.lastBondName);
    return names;
}

PickedObject classifySelectionName(std::uint32_t name, const SelectionNames& names) {
    PickedObject picked;
    picked.name = name;
    if (name == kNoObjectName) return picked;
    const std::int64_t n = name;
    if (n < names.atomCount) {
        picked.kind = PickedKind::Atom;
        picked.index = static_cast<int>(n);
    } else if (n > names.atomCount && n <= names.lastBondName) {
        picked.kind = PickedKind::Bond;
        picked.index = static_cast<int>(n - names.atomCount);
    } else if (name == names.surfaceName) {
        picked.kind = PickedKind::Surface;
    }
    return picked;
}

std::size_t readHitRecords(std::span<const std::uint32_t> buffer, int hitCount, std::span<HitRecord> out) {
    std::size_t at = 0, read = 0;
    for (int h = 0; h < hitCount && read < out.size(); ++h) {
        if (buffer.size() - at < 3) break;
        const std::uint32_t nameCount = buffer[at];
        if (nameCount > buffer.size() - at - 3) break;
        HitRecord record;
        record.minDepth = buffer[at + 1];
        record.maxDepth = buffer[at + 2];
        if (nameCount > 0) record.topName = buffer[at + 2 + nameCount];
        out[read++] = record;
        at += 3 + static_cast<std::size_t>(nameCount);
    }
    return read;
}

PickedObject resolvePick(std::span<const HitRecord> records, const SelectionNames& names) {
    // Atoms and bonds are seen through the surface and the cut plane: a click on an atom
    // inside a transparent surface measures it without hiding the surface first.
    PickedObject best;
    std::uint32_t bestDepth = 0xFFFFFFFFu;  // every depth is at most this: the first candidate wins
    for (const HitRecord& r : records) {
        const PickedObject o = classifySelectionName(r.topName, names);
        if (o.kind != PickedKind::Atom && o.kind != PickedKind::Bond) continue;
        // <= so that among equal depths the later record, drawn on top, wins.
        if (r.minDepth <= bestDepth) {
            best = o;
            bestDepth = r.minDepth;
        }
    }
    return best;
}

std::size_t selectionBufferLength(int atomCount, int bondNameCount) {
    constexpr std::size_t kRecordsPerAtom = 3;  // sphere, ellipsoid, label
    constexpr std::size_t kRecordsPerBond = 2;  // cylinder and line bond lists
    constexpr std::size_t kOtherRecords = 16;   // surfaces, cut plane, overlays
    constexpr std::size_t kValuesPerRecord = 4;
    const std::size_t atoms = static_cast<std::size_t>(std::max(atomCount, 0));
    const std::size_t bonds = static_cast<std::size_t>(std::max(bondNameCount, 0));
    return kValuesPerRecord * (kRecordsPerAtom * atoms + kRecordsPerBond * bonds + kOtherRecords);
}

bool hitsUsable(int hitCount) { return hitCount > 0; }

}  // namespace kelvor
