#!/usr/bin/env bash
# Installs the Debian packages Kelvor needs to build, test and run.
# Quick when everything is present: apt is only touched for what is missing.
set -euo pipefail

packages=(
  g++ cmake pkg-config ccache
  clang libclang-rt-14-dev
  freeglut3-dev libx11-dev libglu1-mesa-dev libgl1-mesa-dri libgl2ps-dev libegl-dev libegl-mesa0
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libpng-dev
  gemmi-dev tao-pegtl-dev nlohmann-json3-dev libcairo2-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool zenity
  ffmpeg poppler-utils python3-meshio python3-numpy python3-skimage
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# The Khronos glTF validator (npm), with which the tests check the .glb meshes; a
# machine without the npm registry skips that check.
gltf_validator_dir=/usr/local/lib/kelvor-node
install_gltf_validator() {
  if [ -f "$gltf_validator_dir/node_modules/gltf-validator/package.json" ] || ! command -v npm > /dev/null; then
    return 0
  fi
  local sudo_npm=()
  if [ "$(id -u)" -ne 0 ]; then sudo_npm=(sudo); fi
  "${sudo_npm[@]}" mkdir -p "$gltf_validator_dir"
  "${sudo_npm[@]}" npm install --prefix "$gltf_validator_dir" --no-audit --no-fund gltf-validator@2.0.0-dev.3.10 \
    > /dev/null 2>&1 || echo "gltf-validator could not be installed from npm; the .glb check is skipped"
}

if [ ${#missing[@]} -eq 0 ]; then
  install_gltf_validator
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
install_gltf_validator
