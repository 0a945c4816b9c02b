"""mkdisk: bootable disk images from a description file."""
