// The scratch libraries of the layer-check cases need one source; it is never compiled.
