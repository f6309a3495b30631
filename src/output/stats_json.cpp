// Writer of the JSON statistics file. Numbers are written with the shortest text that
// reads back to the same double; floats (iso values) with the shortest text of the float.
#include "output/stats_json.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>


#include "platform/replace_file.h"

namespace kelvor {

namespace {

using json = nlohmann::ordered_json;

// JSON cannot express NaN or infinity, so such a figure becomes null. Readers must therefore
// accept null for figures passed through here, even where the key is normally a number.
json number(double x) { return std::isfinite(x) ? json(x) : json(nullptr); }

// 0.001f as 0.001 rather than 0.0010000000474974513: the value the user typed.
json floatNumber(float x) {
    // Checked first because to_chars would write text such as "inf" or "nan", which is no JSON
    // number.
    if (!std::isfinite(x)) return nullptr;
    char text[64];
    // Without a format or precision, to_chars gives the shortest text that reads back to the same
    // float. It writes no terminator, so one byte of the buffer is held back for the one added
    // below.
    auto [end, ec] = std::to_chars(text, text + sizeof text - 1, x);
    if (ec != std::errc()) return double(x);
    *end = '\0';
    return std::strtod(text, nullptr);
}

// Coordinates are checked one by one: a single bad one becomes null and the array still has three
// entries.
json point(const std::array<double, 3>& p) { return json::array({number(p[0]), number(p[1]), number(p[2])}); }

// Keeps the order of the list it is given; an empty list gives an empty array, not null. Without a
// conversion factor the kcal_per_mol key is left out of the items, unlike in polarityObject, where
// such keys stay and hold null.
json extremumList(const std::vector<SurfaceExtremum>& list, const std::optional<double>& kcal) {
    json out = json::array();
    for (const SurfaceExtremum& e : list) {
        json item = {{"value", number(e.value)}, {"position", point(e.position)}, {"vertex", e.vertexIndex}};
        // The stored value stays in the map's unit and the converted one is added beside it: with
        // a factor of 627.5, -0.05 is also written as -31.375.
        if (kcal) item["kcal_per_mol"] = number(e.value * *kcal);
        out.push_back(std::move(item));
    }
    return out;
}

// Serves both the single "volume" entry and the items of "volumes", so a key added here appears in
// both places.
json volumeObject(const VolumeSums& v) {
    // A braced list whose items are all pairs starting with a string becomes a JSON object; the
    // six face areas are plain numbers and become an array, in the index order of openFaceArea.
    // The iso level is a float and needs floatNumber to keep its short text.
    return {{"iso_value", floatNumber(v.isoLevel)},
            {"lower", number(v.volumeLower)},
            {"estimate", number(v.volumeEstimate)},
            {"upper", number(v.volumeUpper)},
            {"corner_weighted", number(v.volumeCornerWeighted)},
            {"population_lower", number(v.lowerPopulation)},
            {"population_upper", number(v.upperPopulation)},
            {"voxel_volume", number(v.voxelVolume)},
            {"open", v.open()},
            {"open_face_area", {number(v.openFaceArea[0]), number(v.openFaceArea[1]), number(v.openFaceArea[2]),
                                number(v.openFaceArea[3]), number(v.openFaceArea[4]), number(v.openFaceArea[5])}}};
}

// MPI is converted in two steps: first to kcal/mol with the unit's factor, then to eV by dividing
// by the kcal/mol in one eV. With MPI 0.02 and a factor of 600 the first step gives 12, and that
// 12 is divided for eV. Without a factor both converted figures are null while MPI itself is still
// written.
json polarityObject(const SurfaceDescriptors& d) {
    const PolarityDescriptors& p = d.polarity;
    const std::optional<double>& k = d.kcalPerUnit;
    json o = {{"MPI", number(p.mpi)},
              {"MPI_kcal_per_mol", k ? number(p.mpi * *k) : json(nullptr)},
              {"MPI_eV", k ? number(p.mpi * *k / kKcalPerMolPerElectronVolt) : json(nullptr)},
              {"polar_threshold_kcal_per_mol", p.hasPolarSplit ? number(p.polarThresholdKcal) : json(nullptr)},
              {"nonpolar_area", nullptr},
              {"polar_area", nullptr},
              {"nonpolar_percent", nullptr},
              {"polar_percent", nullptr},
              {"skewness", number(p.skewness)},
              {"skewness_positive", number(p.skewnessPositive)},
              {"skewness_negative", number(p.skewnessNegative)}};
    // The four keys already exist as null, and assigning to an existing key of an ordered_json
    // keeps its place. The key order is thus the same with and without a polar split.
    if (p.hasPolarSplit) {
        o["nonpolar_area"] = number(p.nonpolarArea);
        o["polar_area"] = number(p.polarArea);
        o["nonpolar_percent"] = number(p.nonpolarPercent);
        o["polar_percent"] = number(p.polarPercent);
    }
    return o;
}

json histogramObject(const AreaHistogram& h) {
    // No bins means no histogram: null, rather than an object with an empty list.
    if (h.areas.empty()) return nullptr;
    json bins = json::array();
    // The bin edges come from the histogram's own methods, so the edge rule stays in one place and
    // is not repeated here.
    for (std::size_t k = 0; k < h.areas.size(); ++k)
        bins.push_back({{"lower", number(h.binLower(k))}, {"upper", number(h.binUpper(k))}, {"area", number(h.areas[k])}});
    // The width in use and the requested one are both written, so a reader can see when they
    // differ.
    return {{"bin_width", number(h.binWidth)}, {"requested_bin_width", number(h.requestedBinWidth)}, {"bins", bins}};
}

// Every atom in the list gets an entry, also one without values, so the array positions match
// those in d.atoms.
json atomsArray(const SurfaceDescriptors& d) {
    json out = json::array();
    for (const AtomSurfaceStatistics& a : d.atoms) {
        json item = {{"label", a.label},
                     {"element", a.element},
                     {"triangle_count", a.triangleCount},
                     {"area", number(a.area)},
                     {"area_positive", number(a.areaPositive)},
                     {"area_negative", number(a.areaNegative)},
                     {"min", nullptr},
                     {"max", nullptr},
                     {"mean", nullptr},
                     {"mean_positive", nullptr},
                     {"mean_negative", nullptr},
                     {"variance", nullptr}};
        // Without values the null entries from above stay, so a reader cannot take unset numbers
        // for real ones. The triangle count and the areas do not depend on this flag.
        if (a.hasValues) {
            item["min"] = {{"value", number(a.minValue)}, {"position", point(a.minPosition)}};
            item["max"] = {{"value", number(a.maxValue)}, {"position", point(a.maxPosition)}};
            item["mean"] = number(a.meanValue);
            item["mean_positive"] = number(a.positiveMean);
            item["mean_negative"] = number(a.negativeMean);
            item["variance"] = number(a.variance);
        }
        out.push_back(std::move(item));
    }
    return out;
}

// Null has two levels here: the whole object when no mass data exist, or single members when only
// some could be found. When the mass is not known, unknown_elements is still written beside the
// null mass.
json molecularMassObject(const std::optional<MolecularMass>& m) {
    if (!m) return nullptr;
    return {{"mass", m->known ? number(m->mass) : json(nullptr)},
            {"unknown_elements", m->unknownElements},
            {"volume", m->volume ? number(*m->volume) : json(nullptr)},
            {"density", m->density ? number(*m->density) : json(nullptr)}};
}

// The means, variances and balance are written whatever the counts are; only the extremes depend
// on a flag. The caller decides through "computed" whether this object is written at all.
json vertexStatisticsObject(const ValueStatistics& s) {
    json o = {{"N", s.vertexCount},
              {"n_positive", s.positiveCount},
              {"n_negative", s.negativeCount},
              {"min", nullptr},
              {"max", nullptr},
              {"VS_plus", number(s.positiveMean)},
              {"VS_minus", number(s.negativeMean)},
              {"PI", number(s.averageDeviation)},
              {"sigma2_plus", number(s.sigma2Plus)},
              {"sigma2_minus", number(s.sigma2Minus)},
              {"sigma2_tot", number(s.sigma2Total)},
              {"nu", number(s.balance)}};
    // Value, position and vertex index of an extreme are set together, so a reader needs to test
    // only "min" or "max" itself for null.
    if (s.hasExtremes) {
        o["min"] = {{"value", number(s.minValue)}, {"position", point(s.minPositionXd)}, {"vertex", s.minIndex}};
        o["max"] = {{"value", number(s.maxValue)}, {"position", point(s.maxPositionXd)}, {"vertex", s.maxIndex}};
    }
    return o;
}

}  // namespace

// Builds the whole document in memory and writes nothing. Every top-level key is set on every
// path, with null or an empty array where data are missing, so scripts can look keys up without
// testing for them. The keys appear in the file in the order of the assignments below, because
// ordered_json keeps insertion order.
nlohmann::ordered_json statsReportToJson(const StatsReport& r) {
    const SurfaceDescriptors& d = r.descriptors;
    const AreaWeightedStatistics& a = d.areaWeighted;
    const VertexOwnMeanStatistics& v = d.vertexOwnMeans;
    json j;
    j["iso_value"] = floatNumber(r.isoValue);
    // The second iso value is optional; null says there was none, which differs from an iso value
    // of 0.
    j["iso_value2"] = r.isoValue2 ? floatNumber(*r.isoValue2) : json(nullptr);
    // Three plain numbers in braces become a JSON array, not an object.
    j["grid"] = {r.grid[0], r.grid[1], r.grid[2]};
    j["box_edges"] = point(r.boxEdges);
    j["iso_grid"] = r.isoGridPath;
    j["map_grid"] = r.mapGridPath;
    // An empty path stands for no stored surface and is written as null, while the two grid paths
    // above are written as they are.
    j["stored_surface"] = r.storedSurfacePath.empty() ? json(nullptr) : json(r.storedSurfacePath);
    // The missing conversion factor shown as null here is the same one that makes the kcal/mol and
    // eV figures further down null or absent.
    j["units"] = {{"label", d.unitLabel},
                  {"factor", number(d.unitFactor)},
                  {"kcal_per_mol_per_unit", d.kcalPerUnit ? number(*d.kcalPerUnit) : json(nullptr)}};
    j["surface"] = {{"vertex_count", d.vertexCount},
                    {"polygon_count", d.polygonCount},
                    {"triangle_count", a.triangleCount},
                    {"skipped_polygon_count", d.skippedPolygonCount}};
    // Null when the figures were not computed, so default values do not look like results.
    j["vertex_statistics"] = r.vertexStatistics.computed ? vertexStatisticsObject(r.vertexStatistics) : json(nullptr);
    // A second set of vertex figures from its own structure, with the overall mean VS but without
    // PI and extremes. It shares key names with vertex_statistics, so the two sets must be told
    // apart by the outer key.
    j["vertex_statistics_own_means"] = {{"N", v.vertexCount},
                                        {"n_positive", v.positiveCount},
                                        {"n_negative", v.negativeCount},
                                        {"VS", number(v.meanValue)},
                                        {"VS_plus", number(v.positiveMean)},
                                        {"VS_minus", number(v.negativeMean)},
                                        {"sigma2_plus", number(v.sigma2Plus)},
                                        {"sigma2_minus", number(v.sigma2Minus)},
                                        {"sigma2_tot", number(v.sigma2Total)},
                                        {"nu", number(v.balance)}};
    j["area_weighted"] = {{"area", number(a.area)},
                          {"area_positive", number(a.areaPositive)},
                          {"area_negative", number(a.areaNegative)},
                          {"VS", number(a.meanValue)},
                          {"VS_plus", number(a.positiveMean)},
                          {"VS_minus", number(a.negativeMean)},
                          {"PI", number(a.averageDeviation)},
                          {"sigma2_plus", number(a.sigma2Plus)},
                          {"sigma2_minus", number(a.sigma2Minus)},
                          {"sigma2_tot", number(a.sigma2Total)},
                          {"nu", number(a.balance)},
                          {"nu_sigma2_tot", number(a.balanceTimesSigma2Total)}};
    if (d.kcalPerUnit) {
        // Means and deviations scale with the factor, variances with its square: a factor of 627.5
        // gives 393756.25 for k2. The balance nu is a pure ratio and the areas do not involve the
        // map's unit, so both are left out of this block.
        const double k = *d.kcalPerUnit, k2 = k * k;
        j["area_weighted_kcal_per_mol"] = {{"VS", number(a.meanValue * k)},
                                           {"VS_plus", number(a.positiveMean * k)},
                                           {"VS_minus", number(a.negativeMean * k)},
                                           {"PI", number(a.averageDeviation * k)},
                                           {"sigma2_plus", number(a.sigma2Plus * k2)},
                                           {"sigma2_minus", number(a.sigma2Minus * k2)},
                                           {"sigma2_tot", number(a.sigma2Total * k2)},
                                           {"nu_sigma2_tot", number(a.balanceTimesSigma2Total * k2)}};
    } else {
        j["area_weighted_kcal_per_mol"] = nullptr;
    }
    // Repeats the first item of "volumes" under its own key. The test for an empty list must come
    // first, since front() on an empty vector is undefined.
    j["volume"] = r.volumes.empty() ? json(nullptr) : volumeObject(r.volumes.front());
    // Set to an array before the loop, so that a report without volumes gives [] and not a missing
    // key.
    j["volumes"] = json::array();
    for (const VolumeSums& vol : r.volumes) j["volumes"].push_back(volumeObject(vol));
    // The two counts come from their own fields, not from the lengths of the lists below; do not
    // derive one from the other.
    j["local_minima_count"] = d.localMinimumCount;
    j["local_maxima_count"] = d.localMaximumCount;
    j["local_minima"] = extremumList(d.deepestMinima, d.kcalPerUnit);
    j["local_maxima"] = extremumList(d.highestMaxima, d.kcalPerUnit);
    j["extrema_merge_distance"] = number(d.extremaMergeDistance);
    j["polarity"] = polarityObject(d);
    j["area_histogram"] = histogramObject(d.histogram);
    j["atoms"] = atomsArray(d);
    j["molecular_mass"] = molecularMassObject(d.molecularMass);
    return j;
}

// The text is complete before the output is touched, and both ways of writing report a failure as
// an optional reason, so one check after them covers standard output and files alike.
Expected<void> writeStatsJson(const std::string& path, const StatsReport& report) {
    // Unlike the picture writers, this puts the file name into the message itself, so a caller
    // that adds the path would show it twice.
    auto fail = [&](const char* reason) {
        return Error{path, 0, "can't write statistics file " + path + ": " + reason};
    };
    // Refused before the report is converted, since an empty name gives no target to write to.
    if (path.empty()) return fail("no file name");
    // File names from other systems need not be UTF-8; replace bad bytes instead of throwing.
    const std::string text =
        statsReportToJson(report).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    // "-" is standard output, for scripts that read the figures from a pipe.
    const std::optional<std::string> failure =
        path == "-" ? writeStandardOutput(text) : replaceFileWithText(path, text);
    // The reason is copied into the message while the optional that owns its text is still alive.
    if (failure) return fail(failure->c_str());
    return {};
}

}  // namespace kelvor
