# A broken plugin build for the contract level's tests: a key help pass turns GL_LIGHTING off
# where it should turn it back on, leaving the host's GL state changed.
patch_source(plugin/keyhelp/KeyHelpOverlay.cpp)
patch_replace([[
  VxText2DModeEnd();
  Gl::glEnable(Gl::GL_LIGHTING);
]] [[
  VxText2DModeEnd();
  // Deliberately broken: lighting left off after the pass.
  Gl::glDisable(Gl::GL_LIGHTING);
]])
