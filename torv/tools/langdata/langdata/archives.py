"""Reading files straight out of npm and Debian archives, without unpacking them to disk."""

import io
import tarfile


def _tar_members(tar, keep):
    files = {}
    for member in tar.getmembers():
        name = member.name
        if name.startswith("./"):
            name = name[2:]
        if member.issym() or member.islnk() or not member.isfile() or not keep(name):
            continue
        files[name] = tar.extractfile(member).read()
    return files


def read_npm(path, keep):
    """Return {path inside the package: bytes} for the files of an npm tarball that `keep` accepts."""
    with tarfile.open(path, "r:gz") as tar:
        found = _tar_members(tar, keep)
    # npm tarballs put everything below "package/".
    return {name.split("/", 1)[1]: data for name, data in found.items() if "/" in name}


def _ar_entries(blob):
    if not blob.startswith(b"!<arch>\n"):
        raise ValueError("not an ar archive")
    pos = 8
    while pos + 60 <= len(blob):
        header = blob[pos:pos + 60]
        name = header[:16].decode("ascii").strip().rstrip("/")
        size = int(header[48:58].decode("ascii").strip())
        start = pos + 60
        yield name, blob[start:start + size]
        pos = start + size + (size % 2)


def read_deb(path, keep):
    """Return {absolute-less path: bytes} for the files of a .deb's data archive that `keep` accepts."""
    with open(path, "rb") as handle:
        blob = handle.read()
    for name, data in _ar_entries(blob):
        if name.startswith("data.tar"):
            with tarfile.open(fileobj=io.BytesIO(data), mode="r:*") as tar:
                return _tar_members(tar, keep)
    raise ValueError(f"{path}: no data archive")
