#!/usr/bin/python3
"""An independent check of kelvor's surfaces on skewed cells.

Writes a monoclinic and a triclinic cube file holding a sum of Slater-type atom densities
(grid steps of 0.25 bohr), runs `kelvor --batch --stats` on each, and compares
 - the surface area with scikit-image's marching cubes over the same values, whose
   vertices are taken from index space to the true skewed cell (within 1 %), and
 - the volume bracket with the exact count of grid points above the iso value times the
   volume of one grid cell (numpy): lower <= count x cell <= upper, and the
   corner-weighted volume equal to it (each inner point is a corner of 8 cells).
Usage: marching_cubes_check.py KELVOR_BINARY. Exit status 77 (a skipped test) when numpy or
scikit-image is missing, said loudly on standard error.
"""
import json
import math
import os
import subprocess
import sys
import tempfile

try:
    import numpy as np
    from skimage import measure
except ImportError as missing:
    sys.stderr.write(
        "\n*** SKIPPED: the independent marching-cubes check needs python3-numpy and "
        "python3-skimage (%s); scripts/install-deps.sh installs them. ***\n\n" % missing)
    sys.exit(77)

ISO = 0.02  # e/bohr^3
STEP = 0.25  # bohr, along each axis
# Atoms (atomic number, Slater exponent zeta, fractional position): a small molecule
# near the middle of the cell, whose surface stays well inside it.
ATOMS = [(6, 1.6, (0.47, 0.50, 0.50)), (8, 2.2, (0.58, 0.52, 0.47)), (1, 1.0, (0.40, 0.43, 0.55)),
         (1, 1.0, (0.42, 0.58, 0.46))]


def lattice(a, b, c, alpha, beta, gamma):
    """Cell vectors (rows, bohr) in the crystallographic setting: a along x, b in xy."""
    ca, cb, cg = (math.cos(math.radians(t)) for t in (alpha, beta, gamma))
    sg = math.sin(math.radians(gamma))
    cy = (ca - cb * cg) / sg
    return np.array([[a, 0.0, 0.0], [b * cg, b * sg, 0.0], [c * cb, c * cy, c * math.sqrt(1 - cb * cb - cy * cy)]])


def density(cell, n):
    """Values at the points i/n along the axes, as [i, j, k]; the positions (bohr)."""
    # the steps as the cube file writes them (six decimals), so that both sides use the same
    steps = np.round(cell / np.array(n)[:, None], 6)
    i, j, k = np.meshgrid(*(np.arange(m) for m in n), indexing="ij")
    points = i[..., None] * steps[0] + j[..., None] * steps[1] + k[..., None] * steps[2]
    rho = np.zeros(n)
    for z, zeta, frac in ATOMS:
        centre = np.array(frac) @ cell
        r = np.linalg.norm(points - centre, axis=-1)
        rho += z * zeta ** 3 / math.pi * np.exp(-2 * zeta * r)
    return rho, steps


def write_cube(path, rho, steps):
    n = rho.shape
    lines = ["independent check\nSlater-type atom densities\n",
             "%5d %12.6f %12.6f %12.6f\n" % (len(ATOMS), 0.0, 0.0, 0.0)]
    for a in range(3):
        lines.append("%5d %12.6f %12.6f %12.6f\n" % (n[a], *steps[a]))
    cell = steps * np.array(n)[:, None]
    for z, _, frac in ATOMS:
        lines.append("%5d %12.6f %12.6f %12.6f %12.6f\n" % (z, float(z), *(np.array(frac) @ cell)))
    with open(path, "w") as f:
        f.writelines(lines)
        # x outermost, z fastest; one row of z values per line block
        for i in range(n[0]):
            for j in range(n[1]):
                row = rho[i, j, :]
                for s in range(0, len(row), 6):
                    f.write("".join("%13.5E" % v for v in row[s:s + 6]) + "\n")
    # the values kelvor reads are those written
    with open(path) as f:
        body = f.read().split("\n", 6 + len(ATOMS))[-1]
    return np.array(body.split(), dtype=np.float64).reshape(n)


def check(name, cell, n, kelvor, work):
    bohr = 0.5291772108  # the cube reader's factor
    rho, steps = density(cell, n)
    work = os.path.join(work, name)
    os.mkdir(work)
    values = write_cube(os.path.join(work, "cell.cube"), rho, steps)
    # A settings file of its own: both iso values the same, so that one surface is built.
    with open(os.path.join(work, "kelvor.ini"), "w") as f:
        f.write("Iso_Grid=cell.cube\nMap_Grid=cell.cube\nIso_Value=%.6f %.6f\nEnable_Ellipsoids=NO\n" % (ISO, ISO))
    stats_path = os.path.join(work, "stats.json")
    env = dict(os.environ, HOME=work)
    run = subprocess.run([kelvor, "--batch", "--quiet", "--stats", stats_path], cwd=work, env=env,
                         capture_output=True, text=True, timeout=300)
    if run.returncode != 0:
        return ["%s: kelvor ended with status %d\n%s" % (name, run.returncode, run.stderr)]
    stats = json.load(open(stats_path))
    faults = []
    if len(stats["volumes"]) != 1 or stats["iso_value"] != ISO:
        faults.append("%s: expected one surface at %g, the statistics hold %s" % (name, ISO, stats["volumes"]))

    # Marching cubes in index space, then into the true cell (Angstrom).
    verts, faces, _, _ = measure.marching_cubes(values, ISO, spacing=(1.0, 1.0, 1.0))
    cartesian = verts @ (steps * bohr)
    reference_area = measure.mesh_surface_area(cartesian, faces)
    area = stats["area_weighted"]["area"]
    deviation = abs(area - reference_area) / reference_area
    print("%s: area %.5f A^2, marching cubes %.5f A^2 (%.3f %%)" % (name, area, reference_area, 100 * deviation))
    if deviation > 0.01:
        faults.append("%s: area %.6f differs from the marching-cubes area %.6f by %.3f %%" %
                      (name, area, reference_area, 100 * deviation))

    cell_volume = abs(np.linalg.det(steps * bohr))
    exact = int(np.count_nonzero(values > ISO)) * cell_volume
    volume = stats["volumes"][-1]
    print("%s: volume bracket [%.5f, %.5f] A^3, corner-weighted %.5f, points above x cell %.5f" %
          (name, volume["lower"], volume["upper"], volume["corner_weighted"], exact))
    if volume["open"]:
        faults.append("%s: the surface touches the cell's faces; the check needs a closed one" % name)
    if not volume["lower"] <= exact <= volume["upper"]:
        faults.append("%s: the bracket [%.6f, %.6f] does not hold %.6f" % (name, volume["lower"], volume["upper"], exact))
    if abs(volume["corner_weighted"] - exact) > 1e-6 * exact:
        faults.append("%s: corner-weighted volume %.9f, points above x cell %.9f" %
                      (name, volume["corner_weighted"], exact))
    if abs(volume["voxel_volume"] - cell_volume) > 1e-6 * cell_volume:
        faults.append("%s: voxel volume %.9f, |det| of the steps %.9f" % (name, volume["voxel_volume"], cell_volume))
    return faults


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: marching_cubes_check.py KELVOR_BINARY\n")
        return 2
    kelvor = os.path.abspath(sys.argv[1])
    cells = [("monoclinic", lattice(11.0, 11.5, 11.25, 90.0, 105.0, 90.0), (44, 46, 45)),
             ("triclinic", lattice(11.0, 11.5, 11.25, 80.0, 100.0, 110.0), (44, 46, 45))]
    faults = []
    with tempfile.TemporaryDirectory(prefix="kelvor-mc-") as work:
        for name, cell, n in cells:
            faults += check(name, cell, n, kelvor, work)
    for f in faults:
        sys.stderr.write(f + "\n")
    print("independent check of %d cells: %s" % (len(cells), "%d faults" % len(faults) if faults else "no fault"))
    sys.stdout.flush()
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
