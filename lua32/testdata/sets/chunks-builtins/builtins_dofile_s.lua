this is not valid lua (
