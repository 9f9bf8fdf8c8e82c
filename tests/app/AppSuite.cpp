// tests arrive with the shell
