"""Running the program in a mount namespace of its own, where a test can
bind, hide or shrink files without touching the machine."""
import os
import subprocess

import pytest


def in_private_mounts(script):
    """A prefix that runs lumo in a private mount namespace after `script`
    (sh, $D names the install's root); lumo's exit code is kept. Skips
    the test where no such namespace can be had: without root, or where
    the root is not a mount point (a container or chroot), so that its
    propagation cannot be made private."""
    if os.geteuid() != 0 or subprocess.run(["unshare", "-m", "true"],
                                           capture_output=True).returncode != 0:
        pytest.skip("needs a private mount namespace (unshare -m, root)")
    return ("unshare", "-m", "sh", "-c", f'set -e; {script}; set +e; "$@"', "sh")
