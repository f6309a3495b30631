// Colour range and statistics of the mapped values over the surface vertices, and the
// range files. Sums in double precision; positions of the extremes are printed in
// grid-fraction coordinates, in the XD grid frame (A from the box centre) and in the
// cube frame (bohr).
#include "surface/value_statistics.h"

#include <algorithm>

#include <cmath>
#include <cstdio>

#include "surface/colour_gradient.h"
#include "surface/surface_builder.h"

#include "platform/replace_file.h"

namespace kelvor {

namespace {
constexpr double kBohr = 0.529177249;
}

std::string rangeFilePath(const ValueRangeOptions& options, const char* name) {
    if (options.rangeFileDirectory.empty()) return name;
    std::string path = options.rangeFileDirectory;
    if (path.back() != '/') path += '/';
    return path + name;
}

void printValueStatistics(const ValueStatistics& s, const std::string& unitLabel, std::FILE* out) {
    const char* unit = unitLabel.c_str();
    if (s.hasExtremes) {
        std::fprintf(out,
                     "\ninternal kelvor coordinates of VS,min and VS,max\n%f %s @ %8.6f %8.6f %8.6f\n %f %s @ %8.6f "
                     "%8.6f %8.6f\n",
                     s.minValue, unit, s.minPosition[0], s.minPosition[1], s.minPosition[2], s.maxValue, unit,
                     s.maxPosition[0], s.maxPosition[1], s.maxPosition[2]);
        std::fprintf(out,
                     "xd-grid-file coordinates of VS,min and VS,max\n%f %s @ %7.5f %7.5f %7.5f\n %f %s @ %7.5f %7.5f "
                     "%7.5f\n",
                     s.minValue, unit, s.minPositionXd[0], s.minPositionXd[1], s.minPositionXd[2], s.maxValue, unit,
                     s.maxPositionXd[0], s.maxPositionXd[1], s.maxPositionXd[2]);
        std::fprintf(out,
                     "cube-file coordinates of VS,min and VS,max\n%3.5E %s @ %7.5f %7.5f %7.5f\n %3.5E %s @ %7.5f "
                     "%7.5f %7.5f \n",
                     s.minValue, unit, s.minPositionCube[0], s.minPositionCube[1], s.minPositionCube[2], s.maxValue,
                     unit, s.maxPositionCube[0], s.maxPositionCube[1], s.maxPositionCube[2]);
    } else {
        std::fprintf(out, "\nThe surface has no vertex: there is no VS,min and no VS,max.\n");
    }
    std::fprintf(out,
                 "\nAvarage of positive surface values VS+= %f %s\n Avarage of negative surface values VS-= %f %s\n "
                 "Avarage deviation from the avarage surface value PI= %f %s\n sigma square + = %f (%s)^2\n sigma "
                 "square - = %f (%s)^2\n sigma square total = %f (%s)^2\n nu = %f \n\n",
                 s.positiveMean, unit, s.negativeMean, unit, s.averageDeviation, unit, s.sigma2Plus, unit,
                 s.sigma2Minus, unit, s.sigma2Total, unit, s.balance);
    std::fprintf(out, "Number of positive grid-points %d\nNumber of negative grid-points %d\nTotal number %d and Sum %d \n\n",
                 s.positiveCount, s.negativeCount, s.vertexCount, s.positiveCount + s.negativeCount);
}

namespace {

// The statistics of all vertices; lo and hi are the running extremes.
ValueStatistics scanStatistics(float& lo, float& hi, const SurfaceArrays& arrays, const ValueRangeOptions& o) {
    ValueStatistics s;
    s.computed = true;
    const double f = o.legendUnitFactor;
    const int n = static_cast<int>(arrays.vertices.size());
    s.vertexCount = n;
    int iMin = 0, iMax = 0;
    double total = 0, positiveSum = 0, negativeSum = 0;
    for (int q = 0; q < n; ++q) {
        const float v = arrays.vertices[q].value;
        // Strict comparisons: the first vertex that reaches an extreme names it.
        if (v < lo) {
            iMin = q;
            lo = v;
        }
        if (v > hi) {
            iMax = q;
            hi = v;
        }
        const double shown = v * f;
        total += shown;
        // The signs of surface values change from vertex to vertex without a pattern a
        // branch predictor could learn; selecting a sum instead of branching around its
        // addition keeps the same additions (an added 0 could turn a -0 sum into +0).
        const bool positive = v > 0, negative = v < 0;
        s.positiveCount += positive;
        s.negativeCount += negative;
        positiveSum = positive ? positiveSum + shown : positiveSum;
        negativeSum = negative ? negativeSum + shown : negativeSum;
    }
    if (n == 0) return s;  // every figure stays 0; the report says there is no vertex
    s.hasExtremes = true;
    s.minIndex = iMin;
    s.maxIndex = iMax;
    s.minValue = arrays.vertices[iMin].value * f;
    s.maxValue = arrays.vertices[iMax].value * f;
    auto frames = [&](int index, std::array<float, 3>& grid, std::array<double, 3>& xd, std::array<double, 3>& cube) {
        const float* p = arrays.vertices[index].position;
        grid = {p[0], p[1], p[2]};
        // Each axis with its own box edge (the box need not be a cube).
        xd = {(p[0] - 0.5) * o.boxEdgeX, (p[1] - 0.5) * o.boxEdgeY, (p[2] - 0.5) * o.boxEdgeZ};
        cube = {((p[0] - 0.5) * o.boxEdgeXf + o.cubeBoxCentre[0]) / kBohr,
                ((p[1] - 0.5) * o.boxEdgeXf / o.aspectXY + o.cubeBoxCentre[1]) / kBohr,
                ((p[2] - 0.5) * o.boxEdgeXf / o.aspectXZ + o.cubeBoxCentre[2]) / kBohr};
    };
    frames(iMin, s.minPosition, s.minPositionXd, s.minPositionCube);
    frames(iMax, s.maxPosition, s.maxPositionXd, s.maxPositionCube);

    const double mean = total / n;
    s.mean = mean;
    s.positiveMean = s.positiveCount ? positiveSum / s.positiveCount : 0.0;
    s.negativeMean = s.negativeCount ? negativeSum / s.negativeCount : 0.0;
    double pi = 0, sigmaPlus = 0, sigmaMinus = 0;
    for (int q = 0; q < n; ++q) {
        const float v = arrays.vertices[q].value;
        const double d = v * f - mean;
        pi += std::fabs(d);
        sigmaPlus = v > 0 ? sigmaPlus + d * d : sigmaPlus;
        sigmaMinus = v < 0 ? sigmaMinus + d * d : sigmaMinus;
    }
    s.averageDeviation = pi / n;
    s.sigma2Plus = s.positiveCount ? sigmaPlus / s.positiveCount : 0.0;
    s.sigma2Minus = s.negativeCount ? sigmaMinus / s.negativeCount : 0.0;
    s.sigma2Total = s.sigma2Plus + s.sigma2Minus;
    s.balance = s.sigma2Total > 0 ? s.sigma2Plus * s.sigma2Minus / (s.sigma2Total * s.sigma2Total) : 0.0;
    return s;
}

}  // namespace

ValueScan scanValues(const SurfaceBuilder& builder, const SurfaceArrays& arrays, const ValueRangeOptions& options) {
    ValueScan scan;
    scan.valueMin = builder.valueMin;
    scan.valueMax = builder.valueMax;
    if (builder.isCutPlane) {
        for (const SurfaceVertex& v : arrays.vertices) {
            if (v.value < scan.valueMin) scan.valueMin = v.value;
            if (v.value > scan.valueMax) scan.valueMax = v.value;
        }
    } else {
        scan.statistics = scanStatistics(scan.valueMin, scan.valueMax, arrays, options);
    }
    return scan;
}

bool applyRangeChoice(float& lo, float& hi, const ValueRangeOptions& options, bool isCutPlane, bool fromValues) {
    if (options.fixedRange && !isCutPlane) {
        lo = options.fixedMin;
        hi = options.fixedMax;
        return true;
    }
    if (options.symmetricAboutZero && fromValues && lo < 0.0f && hi > 0.0f) {
        const float m = std::max(-lo, hi);
        lo = -m;
        hi = m;
    }
    return false;
}

RangeSource computeValueRange(SurfaceBuilder& builder, const SurfaceArrays& arrays, const ValueRangeOptions& options,
                              std::FILE* out, std::FILE* err, const ValueScan* scan) {
    const bool plane = builder.isCutPlane != 0;
    const char* inName = plane ? "Pminmax.in" : "minmax.in";
    const char* outName = plane ? "Pminmax.out" : "minmax.out";
    RangeSource source = RangeSource::Values;
    builder.statistics = ValueStatistics{};

    float lower = 0, upper = 0;
    const std::string inPath = rangeFilePath(options, inName);
    // NaN or infinite bounds are named with the file and line and the file is ignored.
    const bool fixed = options.fixedRange && !plane;
    if (!fixed && readRangeFileChecked(inPath, lower, upper, err)) {
        builder.valueMin = lower;
        builder.valueMax = upper;
        source = RangeSource::RangeFile;
    } else {
        // Two numbers that are not finite have been reported already.
        if (std::FILE* probe = std::fopen(inPath.c_str(), "r")) {
            float a = 0, b = 0;
            const bool twoNumbers = std::fscanf(probe, "%f %f", &a, &b) == 2;
            std::fclose(probe);
            if (!twoNumbers) std::fprintf(err, "%s does not hold two numbers; it is ignored.\n", inPath.c_str());
        }
        if (!fixed)
            std::fprintf(err, "can't open %cminmax.in for reading. Now calculating min and max value of the %s\n",
                         plane ? 'P' : ' ', plane ? "CutPlane" : "isosurface");
        const ValueScan values = scan ? *scan : scanValues(builder, arrays, options);
        builder.valueMin = values.valueMin;
        builder.valueMax = values.valueMax;
        if (!plane) {
            builder.statistics = values.statistics;
            printValueStatistics(builder.statistics, options.legendUnitLabel, out);
        }
    }

    // A range given from outside is used as given, so that runs that share it agree.
    if (!applyRangeChoice(builder.valueMin, builder.valueMax, options, plane, source == RangeSource::Values)) {
        builder.valueMax = builder.valueMax + 0.0001f;
        builder.valueMin = builder.valueMin - 0.0001f;
    }
    // Values so large that 0.0001 is lost leave an empty range, which would divide by
    // zero in the colouring: open it to the neighbouring floats.
    if (builder.valueMax == builder.valueMin) {
        builder.valueMin = std::nextafter(builder.valueMin, -INFINITY);
        builder.valueMax = std::nextafter(builder.valueMax, INFINITY);
        std::fprintf(err, "The value range is empty; it is widened to %g .. %g\n", builder.valueMin, builder.valueMax);
    }

    const std::string outPath = rangeFilePath(options, outName);
    char range[128];
    std::snprintf(range, sizeof range, "%16.12f %16.12f\n", builder.valueMin, builder.valueMax);
    if (std::optional<std::string> failure = replaceFileWithText(outPath, range)) {
        std::fprintf(err, "can't open %s for writing\n", outName);
        builder.failedWrites.push_back("can't write " + outPath + ": " + *failure);
    }
    std::fflush(out);
    return source;
}

}  // namespace kelvor
