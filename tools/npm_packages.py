"""Pinned npm packages for the data and asset generators under tools/."""
import json
import subprocess
from pathlib import Path


def install(packages: dict[str, str], cache: Path) -> Path:
    """Installs `packages` (name -> exact version) into `cache` unless they are
    already there at those versions; returns the node_modules folder."""
    modules = cache / "node_modules"
    wanted = all(
        (modules / name / "package.json").exists()
        and json.loads((modules / name / "package.json").read_text())["version"] == version
        for name, version in packages.items()
    )
    if not wanted:
        cache.mkdir(parents=True, exist_ok=True)
        specs = [f"{name}@{version}" for name, version in packages.items()]
        subprocess.run(
            ["npm", "install", "--prefix", str(cache), "--no-save", "--ignore-scripts",
             "--no-audit", "--no-fund", *specs],
            check=True,
        )
    return modules
