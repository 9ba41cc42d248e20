// Stand-in until the page lands
