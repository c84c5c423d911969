// Module entry points.
